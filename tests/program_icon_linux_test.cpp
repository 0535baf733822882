#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include "ui/program_icon.h"

namespace sorvani {
namespace {

// On Linux the icon comes from the program's resources; on Windows it is the program file's own.
TEST(Startup, EveryWindowCarriesTheProgramsIcon) {
  install_program_icon();
  QWidget window;
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 48, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
  }
  // Made from the SVG: its black ground at the corner's inside, not an empty picture.
  const QImage drawn = icon.pixmap(QSize(64, 64)).toImage();
  EXPECT_EQ(drawn.size(), QSize(64, 64));
  EXPECT_EQ(drawn.pixelColor(32, 6), QColor(Qt::black));
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace sorvani

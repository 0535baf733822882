#include "ui/number_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "drill/number_stream.h"
#include "ui/fonts.h"

namespace sorvani {
namespace {

QColor color_of(std::string_view name) { return QColor(QString::fromLatin1(name.data(), qsizetype(name.size()))); }

// Each change repaints only where the old or the new text stands, so what reaches the screen
// must still be the whole picture: no pixel of an earlier text left over, every glyph in the
// colour of its number.
TEST(NumberDisplay, WhatReachesTheScreenIsTheWholeTextInItsColour) {
  QWidget window;
  window.resize(820, 340);
  auto* display = new NumberDisplay(&window);
  display->setFont(yahei(200));
  display->setGeometry(10, 10, 800, 320);
  // The display paints its own ground in its palette's window colour, black as in the program.
  QPalette palette = display->palette();
  palette.setColor(QPalette::Window, Qt::black);
  display->setPalette(palette);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const struct {
    std::string_view color;
    QString text;
  } changes[] = {{odd_color, "1000"}, {even_color, "7"}, {odd_color, "-37"}, {even_color, "写答案"}, {odd_color, "5"}};
  for (const auto& change : changes) {
    display->show_text(color_of(change.color), change.text);
    QApplication::processEvents();  // what follows a change on the event loop
    const QImage on_screen = window.screen()
                                 ->grabWindow(window.winId())
                                 .toImage()
                                 .copy(display->geometry())
                                 .convertToFormat(QImage::Format_RGB32);
    const QImage whole = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(on_screen == whole) << change.text.toStdString();

    // Fully covered pixels carry the colour itself; none bright enough to tell carries another
    // hue.
    const QColor color = color_of(change.color);
    int solid = 0;
    bool other_hue = false;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) {
        const QColor pixel = whole.pixelColor(x, y);
        if (pixel == color) ++solid;
        if (pixel.value() >= 64 && std::abs(pixel.hue() - color.hue()) > 3) other_hue = true;
      }
    }
    EXPECT_GT(solid, 1000) << change.text.toStdString();
    EXPECT_FALSE(other_hue) << change.text.toStdString();
  }
}

}  // namespace
}  // namespace sorvani

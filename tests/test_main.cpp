#include <gtest/gtest.h>

#include <QApplication>

#include "ui/fonts.h"

int main(int argc, char* argv[]) {
  // Test discovery runs this binary too, outside ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  sorvani::install_font_substitutes();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

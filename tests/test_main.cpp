#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryFile>

#include "ui/fonts.h"
#include "ui/program_style.h"

namespace {

// Qt's offscreen screen is 800 × 600, where the program's windows shrink to fit; the tests see them
// at their own sizes on a screen of 3840 × 2160 pixels, which holds them at every scale tried.
void give_offscreen_a_large_screen(QTemporaryFile& configuration) {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen" || !configuration.open()) return;
  configuration.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 3840, "height": 2160,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  configuration.flush();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.fileName().toLocal8Bit());
}

}  // namespace

int main(int argc, char* argv[]) {
  // Test discovery runs this binary too, outside ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryFile screen_configuration;
  give_offscreen_a_large_screen(screen_configuration);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The program's own look, which its tests check.
  QApplication::setStyle(sorvani::make_program_style());
  sorvani::install_font_substitutes();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

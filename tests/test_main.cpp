#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/fonts.h"
#include "ui/program_style.h"

namespace {

// Qt's offscreen screen is 800 × 600, where the program's windows shrink to fit; the tests see them
// at their own sizes on a screen of 3840 × 2160 pixels, which holds them at every scale tried. The
// screen is described in a file beside the tests, named relatively: Qt reads the platform's
// options up to each colon, and a Windows path has one of its own. Written without Qt, as no Qt
// object is to be made before the application.
class LargeOffscreenScreen {
 public:
  LargeOffscreenScreen() {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
    const std::string name = "offscreen-screen-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
    std::ofstream description(name);
    description << R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 3840, "height": 2160,
                              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    description.close();
    // A folder the tests may not write (they run as nobody for RealtimeKit): Qt's own screen, which
    // the tests run there do not measure.
    if (!description) return;
    file_ = name;
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + name.c_str());
  }
  ~LargeOffscreenScreen() {
    std::error_code ignored;
    if (!file_.empty()) std::filesystem::remove(file_, ignored);
  }
  LargeOffscreenScreen(const LargeOffscreenScreen&) = delete;
  LargeOffscreenScreen& operator=(const LargeOffscreenScreen&) = delete;

 private:
  std::filesystem::path file_;
};

}  // namespace

int main(int argc, char* argv[]) {
  // Test discovery runs this binary too, outside ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const LargeOffscreenScreen screen;
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The program's own look, which its tests check.
  QApplication::setStyle(sorvani::make_program_style());
  sorvani::install_font_substitutes();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

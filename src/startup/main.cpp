#include <QApplication>

#include "settings/version.h"
#include "startup/qt_plugins.h"
#include "startup/startup.h"
#include "startup/window_frames.h"

int main(int argc, char* argv[]) {
  sorvani::load_qt_plugins_only_from_qt();
  sorvani::leave_window_frames_to_a_compositor_that_draws_them();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorvani"));
  QApplication::setApplicationVersion(QString::fromUtf8(sorvani::version));
  return sorvani::run_program();
}

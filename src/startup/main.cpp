#include <QApplication>

#include "settings/version.h"
#include "startup/qt_plugins.h"
#include "startup/startup.h"

int main(int argc, char* argv[]) {
  sorvani::load_qt_plugins_only_from_qt();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorvani"));
  QApplication::setApplicationVersion(QString::fromUtf8(sorvani::version));
  return sorvani::run_program();
}

#include <QApplication>

#include "settings/version.h"
#include "startup/startup.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorvani"));
  QApplication::setApplicationVersion(
      QString::fromUtf8(sorvani::version));
  return sorvani::run_program();
}

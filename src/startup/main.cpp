#include <QApplication>

#include "settings/version.h"
#include "startup/startup.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorvani"));
  QApplication::setApplicationVersion(
      QString::fromUtf8(sorvani::version.data(), static_cast<qsizetype>(sorvani::version.size())));
  return sorvani::run_program();
}

/*
 * Prepares the environment before Qt starts, then returns the run's exit code.
 */
#include <QApplication>

#include "settings/version.h"
#include "startup/startup.h"

int main(int argc, char* argv[]) {
  sorvani::prepare_for_application();
  // Outlives run_program, whose widgets need it.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorvani"));
  QApplication::setApplicationVersion(QString::fromUtf8(sorvani::version));
  return sorvani::run_program();
}

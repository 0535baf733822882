#include <QApplication>

#include "startup/startup.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Sorvani");
  QApplication::setApplicationVersion("1.4.1");
  return sorvani::run_program();
}

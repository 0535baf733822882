/*
 * Builds one icon from seven PNG sizes in the program's resources and sets it application-wide.
 */
#include "ui/program_icon.h"

#include <QApplication>
#include <QIcon>

namespace sorvani {

void install_program_icon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icon/sorvani-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);
}

}  // namespace sorvani

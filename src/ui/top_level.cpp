#include "ui/top_level.h"

#include <QWidget>

namespace sorvani {

void set_up_top_level(QWidget* window, const QString& name, const QString& title, QSize size) {
  window->setObjectName(name);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  window->resize(size);
}

}  // namespace sorvani

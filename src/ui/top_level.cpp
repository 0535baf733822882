#include "ui/top_level.h"

#include <QWidget>

namespace sorvani {

void set_up_top_level(QWidget* window, const QString& name, const QString& title, QSize size) {
  window->setObjectName(name);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  window->resize(size);
}

void show_with_focus_ring(QWidget* window) {
  window->show();
  // Qt shows a focus ring only once the keyboard has moved the focus, and forgets that whenever a
  // window is shown; from the start, a trainee pressing Enter or Space sees which button that
  // presses.
  window->setAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace sorvani

#include "ui/enter_presses.h"

#include <QKeyEvent>
#include <QPushButton>

namespace sorvani {

namespace {

// One for every button of the program: presses the button it watches on Enter as Qt does on
// Space, down as the key goes down and clicked as it comes up. A click on the way down would
// close a window (the disclaimer) with the key still held, and the key's repeats would then reach
// the window that comes next.
class EnterPresses final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = static_cast<QPushButton*>(watched);
    if (event->type() == QEvent::KeyPress) {
      if (!key->isAutoRepeat()) button->setDown(true);
    } else if (!key->isAutoRepeat() && button->isDown()) {
      button->setDown(false);
      button->click();
    }
    return true;
  }
};

}  // namespace

void press_with_enter(QPushButton* button) {
  static EnterPresses filter;
  button->installEventFilter(&filter);
}

}  // namespace sorvani

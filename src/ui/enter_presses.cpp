#include "ui/enter_presses.h"

#include <QKeyEvent>
#include <QPushButton>

namespace sorvani {

namespace {

// One for every button of the program: presses the button it watches on Enter.
class EnterPresses final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    static_cast<QPushButton*>(watched)->click();
    return true;
  }
};

}  // namespace

void press_with_enter(QPushButton* button) {
  static EnterPresses filter;
  button->installEventFilter(&filter);
}

}  // namespace sorvani

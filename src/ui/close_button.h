#pragma once

class QPushButton;
class QWidget;

namespace sorvani {

// Adds the "关闭" button that closes `window`. It is the window's default button and has the
// focus: Enter, Return and Escape anywhere in the window press it.
QPushButton* add_close_button(QWidget* window);

}  // namespace sorvani

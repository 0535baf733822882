#pragma once

class QPushButton;

namespace sorvani {

// Windows users press Enter, or the keypad's Enter, on the button that has the focus; Qt's buttons
// outside dialogs answer only Space. Makes `button` answer both.
void press_with_enter(QPushButton* button);

}  // namespace sorvani

#pragma once

#include "frames/frame_presenter.h"

namespace sorvani {

class NumberDisplay;

// Once the display server has reported every change of the practice just ended that `display`
// handed over for a blank, or a second after it ended, says how they came on sorvani.frames: as a
// warning where any came late or was replaced unseen.
void report_presented(NumberDisplay& display);

}  // namespace sorvani

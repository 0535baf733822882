#include "frames/wayland_module.h"

namespace sorvani {

// Built without the Wayland clock: numbers on Wayland are timed by the clock alone.
std::unique_ptr<ScreenFrameClock> load_wayland_frame_clock() { return nullptr; }

}  // namespace sorvani

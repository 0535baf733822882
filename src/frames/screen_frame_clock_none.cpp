#include "frames/screen_frame_clock.h"

namespace sorvani {

// No frame clock on this platform: numbers are timed by the clock alone.
std::unique_ptr<ScreenFrameClock> platform_frame_clock() { return nullptr; }

}  // namespace sorvani

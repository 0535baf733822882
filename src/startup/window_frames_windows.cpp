#include "startup/window_frames.h"

namespace sorvani {

// Windows draws every window's frame itself.
void leave_window_frames_to_a_compositor_that_draws_them() {}

}  // namespace sorvani

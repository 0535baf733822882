/*
 * Answers with a fixed refusal and a plain false, so neither call looks for a module.
 */
#include "frames/wayland_module.h"

namespace sorvani {

LoadedClock load_wayland_frame_clock() { return {nullptr, {{.reason = ModuleRefusal::Reason::not_built}}}; }

bool compositor_draws_window_frames() { return false; }

}  // namespace sorvani

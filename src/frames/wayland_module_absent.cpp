/*
 * Answers without loading anything: a null clock with its reason, and false.
 */
#include "frames/wayland_module.h"

namespace sorvani {

LoadedClock load_wayland_frame_clock() { return {nullptr, QStringLiteral("这个版本构建时没有 Wayland 帧时钟")}; }

bool compositor_draws_window_frames() { return false; }

}  // namespace sorvani

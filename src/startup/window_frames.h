#pragma once

namespace sorvani {

// Leaves the windows' frames to a Wayland compositor that draws them itself (KWin, the wlroots
// compositors), so that Qt draws none of its own: Qt 6.4 would otherwise bring up OpenGL (EGL, and
// with it Mesa and LLVM, some 55 MiB) only to ask whether it could draw them. Where the compositor
// draws none (Mutter, Weston), Qt draws them, and brings OpenGL up. Called before the application
// object exists, as Qt reads the choice when it shows the first window; a choice the user made in
// the environment stands.
void leave_window_frames_to_a_compositor_that_draws_them();

}  // namespace sorvani

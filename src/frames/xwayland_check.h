#pragma once

struct xcb_connection_t;

namespace sorvani {

// Whether the X server is Xwayland, which runs under a Wayland compositor and answers Present
// from a grid of its own making (a 60 Hz timer, or the compositor's frame callbacks as it handled
// them), not the monitor's blanks.
bool x_server_is_xwayland(xcb_connection_t* connection);

}  // namespace sorvani

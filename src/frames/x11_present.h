#pragma once

#include <string_view>

struct xcb_connection_t;

namespace sorvani {

// Qt's own connection to the X server, where the program runs on X11 and the server's Present
// extension tells the monitor's blanks; else null and why not.
struct X11Present {
  xcb_connection_t* connection;
  std::string_view why_not;
};
X11Present trusted_x11_present();

}  // namespace sorvani

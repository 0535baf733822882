#pragma once

#include <QString>
#include <optional>

struct xcb_connection_t;

namespace sorvani {

// Qt's own connection to the X server, where the program runs on X11 and the server's Present
// extension tells the monitor's blanks; else null and why not.
struct X11Present {
  enum class Missing {
    not_x11,        // the program does not run on X11
    no_connection,  // Qt gives no X11 connection
    xwayland,       // the server is XWayland, whose Present tells no monitor's blanks
    no_extension,   // the server has no Present extension
    no_version,     // the extension does not answer its version query
  };
  xcb_connection_t* connection;
  std::optional<Missing> why_not;
};
X11Present trusted_x11_present();

// The words for `why`, as the program says them on its error output.
QString words_for(X11Present::Missing why);

}  // namespace sorvani

#pragma once

#include <QString>
#include <cstdint>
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

// Why the server of `connection` cannot tell blanks through Present (no_extension or
// no_version); none where it can.
std::optional<X11Present::Missing> present_missing_on(xcb_connection_t* connection);

// Asks the server to send the events of the Present context `event_context` for `window` no more.
// Checked, and its reply discarded: for a window already gone the server answers with an error,
// which must not wait in the connection's ordinary queue.
void stop_present_events(xcb_connection_t* connection, std::uint32_t event_context, std::uint32_t window);

// The words for `why`, as the program says them on its error output.
QString words_for(X11Present::Missing why);

}  // namespace sorvani

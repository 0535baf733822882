#include "frames/xwayland_check.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "frames/xcb_reply.h"

namespace sorvani {

bool x_server_is_xwayland(xcb_connection_t* connection) {
  // Newer Xwayland says so with an extension of its own; older ones only by their outputs'
  // names, XWAYLAND0 and on.
  static constexpr char extension_name[] = "XWAYLAND";
  const XcbReply<xcb_query_extension_reply_t> extension{
      xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof extension_name - 1, extension_name),
                                nullptr),
      &std::free};
  if (extension && extension->present) return true;
  const auto screens = QGuiApplication::screens();
  return std::any_of(screens.begin(), screens.end(),
                     [](const QScreen* screen) { return screen->name().startsWith(QLatin1String(extension_name)); });
}

}  // namespace sorvani

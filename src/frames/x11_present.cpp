/*
 * Picks out the one case in which Qt's X connection can be used for Present timing, and names the
 * first obstacle otherwise. The checks run from the cheapest to those that ask the server, each
 * relying on the one before, so a connection is handed on only after all have passed. It stays
 * Qt's and must not be closed by the receiver.
 */
#include "frames/x11_present.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include "frames/xcb_reply.h"
#include "frames/xwayland_check.h"

namespace sorvani {

X11Present trusted_x11_present() {
  using Missing = X11Present::Missing;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {nullptr, Missing::not_x11};
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return {nullptr, Missing::no_connection};
  xcb_connection_t* connection = x11->connection();
  // Asked before the extension check, because XWayland offers Present too and would pass it.
  if (x_server_is_xwayland(connection)) return {nullptr, Missing::xwayland};
  if (const auto missing = present_missing_on(connection)) return {nullptr, missing};
  return {connection, std::nullopt};
}

std::optional<X11Present::Missing> present_missing_on(xcb_connection_t* connection) {
  // This data belongs to xcb's cache for the connection and must not be freed, unlike the reply
  // below.
  const auto* extension = xcb_get_extension_data(connection, &xcb_present_id);
  if (!extension || !extension->present) return X11Present::Missing::no_extension;
  const XcbReply<xcb_present_query_version_reply_t> version{
      xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0), nullptr), &std::free};
  // Any answer will do: the version number in it is not compared with the 1.0 asked for.
  if (!version) return X11Present::Missing::no_version;
  return std::nullopt;
}

// The request is only queued here, so a caller that needs it sent at once flushes the connection,
// as XcbPresentLink::stop_listening does.
void stop_present_events(xcb_connection_t* connection, std::uint32_t event_context, std::uint32_t window) {
  xcb_discard_reply(
      connection,
      xcb_present_select_input_checked(connection, event_context, window, XCB_PRESENT_EVENT_MASK_NO_EVENT).sequence);
}

QString words_for(X11Present::Missing why) {
  switch (why) {
    case X11Present::Missing::not_x11:
      return QStringLiteral("不在 X11 上");
    case X11Present::Missing::no_connection:
      return QStringLiteral("Qt 没有给出 X11 连接");
    case X11Present::Missing::xwayland:
      return QStringLiteral("XWayland 的 Present 不是显示器的刷新");
    case X11Present::Missing::no_extension:
      return QStringLiteral("X 服务器没有 Present 扩展");
    case X11Present::Missing::no_version:
      return QStringLiteral("X 服务器的 Present 扩展不回答版本查询");
  }
  return {};
}

}  // namespace sorvani

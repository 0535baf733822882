#include "frames/x11_present.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "frames/xwayland_check.h"

namespace sorvani {

X11Present trusted_x11_present() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {nullptr, "不在 X11 上"};
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return {nullptr, "Qt 没有给出 X11 连接"};
  xcb_connection_t* connection = x11->connection();
  if (x_server_is_xwayland(connection)) return {nullptr, "XWayland 的 Present 不是显示器的刷新"};
  const auto* extension = xcb_get_extension_data(connection, &xcb_present_id);
  if (!extension || !extension->present) return {nullptr, "X 服务器没有 Present 扩展"};
  const std::unique_ptr<xcb_present_query_version_reply_t, decltype(&std::free)> version{
      xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0), nullptr), &std::free};
  if (!version) return {nullptr, "X 服务器的 Present 扩展不回答版本查询"};
  return {connection, {}};
}

}  // namespace sorvani

#include "frames/x11_present.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "frames/xwayland_check.h"

namespace sorvani {

X11Present trusted_x11_present() {
  using Missing = X11Present::Missing;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {nullptr, Missing::not_x11};
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return {nullptr, Missing::no_connection};
  xcb_connection_t* connection = x11->connection();
  if (x_server_is_xwayland(connection)) return {nullptr, Missing::xwayland};
  const auto* extension = xcb_get_extension_data(connection, &xcb_present_id);
  if (!extension || !extension->present) return {nullptr, Missing::no_extension};
  const std::unique_ptr<xcb_present_query_version_reply_t, decltype(&std::free)> version{
      xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0), nullptr), &std::free};
  if (!version) return {nullptr, Missing::no_version};
  return {connection, std::nullopt};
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

#include <QGuiApplication>

#include "frames/present_frame_clock.h"
#include "frames/wayland_module.h"
#include "frames/xwayland_check.h"

namespace sorvani {

std::unique_ptr<ScreenFrameClock> platform_frame_clock() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || x_server_is_xwayland(x11->connection())) return nullptr;
    return PresentFrameClock::on(x11->connection());
  }
  if (platform.startsWith(QLatin1String("wayland"))) return load_wayland_frame_clock();
  return nullptr;  // offscreen, and the rest: timed by the clock alone
}

}  // namespace sorvani

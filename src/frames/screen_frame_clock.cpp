/*
 * Picks a frame clock at run time by Qt's platform name, among those the build's macros let in; a
 * null result means no clock.
 */
#include "frames/screen_frame_clock.h"

#include <QGuiApplication>

#include "frames/composition_frame_clock.h"
#ifdef SORVANI_PRESENT_CLOCK
#include "frames/present_frame_clock.h"
#include "frames/xwayland_check.h"
#endif
#ifdef SORVANI_WAYLAND_CLOCK
#include "frames/wayland_module.h"
#endif

namespace sorvani {

std::unique_ptr<ScreenFrameClock> platform_frame_clock() {
  const QString platform = QGuiApplication::platformName();
#ifdef SORVANI_PRESENT_CLOCK
  if (platform == QLatin1String("xcb")) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The order matters: x11 may be null, and connection() is called through it.
    if (!x11 || x_server_is_xwayland(x11->connection())) return nullptr;
    return PresentFrameClock::on(x11->connection());
  }
#endif
#ifdef SORVANI_WAYLAND_CLOCK
  // Matched by prefix, so that names such as wayland-egl count too.
  if (platform.startsWith(QLatin1String("wayland"))) return load_wayland_frame_clock();
#endif
  if (platform == QLatin1String("windows")) return std::make_unique<CompositionFrameClock>();
  return nullptr;
}

}  // namespace sorvani

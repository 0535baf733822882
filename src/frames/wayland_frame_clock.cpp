// The one file that reaches past Qt's public interface: Qt 6.4 gives a window's Wayland surface
// only through the private QPlatformNativeInterface (Qt6::GuiPrivate).
#include "frames/wayland_frame_clock.h"

#include <qpa/qplatformnativeinterface.h>

#include <QGuiApplication>

#include "frames/wayland_module.h"

namespace sorvani {

void WaylandFrameClock::watch(QWindow* window) {
  window_ = window;
  presentation_.start();
}

void WaylandFrameClock::window_will_repaint() {
  if (!window_) return;
  auto* native = QGuiApplication::platformNativeInterface();
  // Asked afresh each time: Qt destroys a window's surface when it hides and makes a new one when
  // it shows again, so a surface kept from before could be gone.
  auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window_));
  presentation_.request_feedback(surface);
}

SteadyClock::duration WaylandFrameClock::longest_refresh_period() const {
  const auto stated = presentation_.stated_period();
  return plausible_refresh_period(stated) ? stated : ScreenFrameClock::longest_refresh_period();
}

void WaylandFrameClock::stop() {
  presentation_.stop();
  window_ = nullptr;
}

}  // namespace sorvani

extern "C" Q_DECL_EXPORT sorvani::ScreenFrameClock* sorvani_wayland_frame_clock() {
  auto* native = QGuiApplication::platformNativeInterface();
  auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
  return display ? new sorvani::WaylandFrameClock(display) : nullptr;
}

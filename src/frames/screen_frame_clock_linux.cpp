#include <QGuiApplication>

#include "frames/frames_log.h"
#include "frames/present_frame_clock.h"
#include "frames/wayland_module.h"
#include "frames/x11_present.h"
#include "frames/xcb_present_link.h"

namespace sorvani {

namespace {

// Says once why a screen that could have a frame clock has none.
std::unique_ptr<ScreenFrameClock> none_because(const QString& why) {
  qCWarning(frames_log).noquote() << QStringLiteral("没有帧时钟，按时钟计时：") + why;
  return nullptr;
}

}  // namespace

std::unique_ptr<ScreenFrameClock> platform_frame_clock() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) {
    const X11Present x11 = trusted_x11_present();
    if (x11.why_not) return none_because(words_for(*x11.why_not));
    auto link = XcbPresentLink::beside_the_application();
    if (link.why_not) return none_because(XcbPresentLink::words_for(*link.why_not));
    return std::make_unique<PresentFrameClock>(std::move(link.link));
  }
  if (platform.startsWith(QLatin1String("wayland"))) {
    auto loaded = load_wayland_frame_clock();
    return loaded.clock ? std::move(loaded.clock) : none_because(words_for(loaded.why_not));
  }
  return nullptr;  // offscreen, and the rest: timed by the clock alone
}

}  // namespace sorvani

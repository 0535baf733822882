#include "frames/screen_frame_clock.h"

#include <QGuiApplication>

#include "frames/composition_frame_clock.h"
#ifdef SORVANI_PRESENT_CLOCK
#include "frames/present_frame_clock.h"
#endif

namespace sorvani {

std::unique_ptr<ScreenFrameClock> platform_frame_clock() {
  const QString platform = QGuiApplication::platformName();
#ifdef SORVANI_PRESENT_CLOCK
  if (platform == QLatin1String("xcb")) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? PresentFrameClock::on(x11->connection()) : nullptr;
  }
#endif
  if (platform == QLatin1String("windows")) return std::make_unique<CompositionFrameClock>();
  return nullptr;
}

}  // namespace sorvani

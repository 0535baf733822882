#include "frames/composition_frame_clock.h"

#include <QScreen>
#include <QWindow>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on
#endif

namespace sorvani {

CompositionFrameClock::CompositionFrameClock(ReadTiming read) : read_(std::move(read)) {}

CompositionFrameClock::~CompositionFrameClock() { stop(); }

std::optional<FrameGrid> CompositionFrameClock::grid() const {
  const auto timing = read_();
  if (!timing) return std::nullopt;
  return grid_from_composition(*timing, screen_hz_);
}

void CompositionFrameClock::watch(QWindow* window) {
  if (screen_changes_) return;
  const auto follow = [this](QScreen* screen) { screen_hz_ = screen ? screen->refreshRate() : 0; };
  follow(window->screen());
  screen_changes_ = QObject::connect(window, &QWindow::screenChanged, window, follow);
}

void CompositionFrameClock::stop() {
  QObject::disconnect(screen_changes_);
  screen_changes_ = {};
}

std::optional<CompositionTiming> CompositionFrameClock::read_system_timing() {
#ifdef _WIN32
  // Since Windows 8.1 only the whole desktop's timing is given: the window must be null.
  DWM_TIMING_INFO info{};
  info.cbSize = sizeof info;
  if (FAILED(DwmGetCompositionTimingInfo(nullptr, &info))) return std::nullopt;
  LARGE_INTEGER frequency, now;
  if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&now)) return std::nullopt;
  const auto steady_now = SteadyClock::now();
  return CompositionTiming{frequency.QuadPart, static_cast<std::int64_t>(info.qpcVBlank),
                           static_cast<std::int64_t>(info.qpcRefreshPeriod), now.QuadPart, steady_now};
#else
  return std::nullopt;
#endif
}

}  // namespace sorvani

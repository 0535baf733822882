#include "frames/composition_grid.h"

// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on

namespace sorvani {

std::optional<CompositionTiming> read_composition_timing() {
  // Since Windows 8.1 only the whole desktop's timing is given: the window must be null.
  DWM_TIMING_INFO info{};
  info.cbSize = sizeof info;
  if (FAILED(DwmGetCompositionTimingInfo(nullptr, &info))) return std::nullopt;
  LARGE_INTEGER frequency, now;
  if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&now)) return std::nullopt;
  const auto steady_now = SteadyClock::now();
  return CompositionTiming{.counter_frequency = frequency.QuadPart,
                           .last_vblank = static_cast<std::int64_t>(info.qpcVBlank),
                           .last_compose = static_cast<std::int64_t>(info.qpcCompose),
                           .refresh_period = static_cast<std::int64_t>(info.qpcRefreshPeriod),
                           .counter_now = now.QuadPart,
                           .steady_now = steady_now};
}

}  // namespace sorvani

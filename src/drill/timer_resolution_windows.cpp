#include "drill/sleeper.h"

// windows.h first, for the types the timer header builds on.
// clang-format off
#include <windows.h>
#include <timeapi.h>
// clang-format on

namespace sorvani {

TimerResolutionCalls system_timer_resolution() {
  return {[](unsigned ms) -> unsigned { return timeBeginPeriod(ms); },
          [](unsigned ms) -> unsigned { return timeEndPeriod(ms); }};
}

}  // namespace sorvani

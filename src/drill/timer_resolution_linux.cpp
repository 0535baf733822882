#include "drill/sleeper.h"

namespace sorvani {

// Linux ends timed waits on time already: nothing to raise.
TimerResolutionCalls system_timer_resolution() {
  return {[](unsigned) -> unsigned { return 0; }, [](unsigned) -> unsigned { return 0; }};
}

}  // namespace sorvani

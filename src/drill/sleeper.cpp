#include "drill/sleeper.h"

#include <algorithm>

namespace sorvani {

namespace {
constexpr unsigned finest_ms = 1;
}  // namespace

FineTimerResolution::FineTimerResolution(TimerResolutionCalls calls)
    : calls_(calls), raised_(calls.raise(finest_ms) == 0) {}

FineTimerResolution::~FineTimerResolution() {
  // Each raise that took effect is matched by one restore, as the system asks.
  if (raised_) calls_.restore(finest_ms);
}

InterruptibleSleeper::InterruptibleSleeper(TimerResolutionCalls timer) : resolution_(timer) {}

bool InterruptibleSleeper::sleep_until(TimePoint deadline) {
  const auto start = SteadyClock::now();
  std::unique_lock guard(lock_);
  for (auto aim = std::max(start, deadline - lateness_.least());; aim = deadline) {
    if (wake_.wait_until(guard, aim, [this] { return interrupted_; })) return false;
    const auto woke = SteadyClock::now();
    // A wait aimed at a moment already past tells nothing of the system's timer.
    if (aim > start) lateness_.observe(woke - aim);
    if (woke >= deadline) return true;
  }
}

void InterruptibleSleeper::interrupt() {
  {
    const std::lock_guard guard(lock_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

}  // namespace sorvani

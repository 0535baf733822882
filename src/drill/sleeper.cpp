#include "drill/sleeper.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sorvani {

bool InterruptibleSleeper::sleep(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return false;
  // Capped far beyond any practice so the deadline cannot overflow the clock.
  constexpr double longest = 1e9;
  const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::min(seconds, longest)));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock guard(lock_);
  return !wake_.wait_until(guard, deadline, [this] { return interrupted_; });
}

void InterruptibleSleeper::interrupt() {
  {
    const std::lock_guard guard(lock_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

}  // namespace sorvani

/*
 * A ring holds the latest 16 delays, and both estimates read only the slots filled so far.
 */
#include "drill/recent_delays.h"

#include <algorithm>

namespace sorvani {

void RecentDelays::observe(Duration delay) {
  // The 17th delay finds observed_ at 16 and lands in slot 0, replacing the oldest.
  recent_[observed_ % kept] = std::max(delay, Duration::zero());
  ++observed_;
}

RecentDelays::Duration RecentDelays::least() const {
  if (observed_ == 0) return Duration::zero();
  const auto kept_so_far = static_cast<std::ptrdiff_t>(std::min(observed_, kept));
  return *std::min_element(recent_.begin(), recent_.begin() + kept_so_far);
}

RecentDelays::Duration RecentDelays::median() const {
  if (observed_ == 0) return Duration::zero();
  const auto kept_so_far = static_cast<std::ptrdiff_t>(std::min(observed_, kept));
  // nth_element reorders what it works on, and recent_ must keep its ring order.
  auto sorted = recent_;
  const auto middle = sorted.begin() + kept_so_far / 2;
  std::nth_element(sorted.begin(), middle, sorted.begin() + kept_so_far);
  return *middle;
}

}  // namespace sorvani

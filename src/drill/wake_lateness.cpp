/*
 * The smallest of the latest 16 latenesses is the estimate, so one slow wake among quicker ones
 * does not raise it.
 */
#include "drill/wake_lateness.h"

#include <algorithm>

namespace sorvani {

void WakeLateness::observe(Duration lateness) {
  recent_[observed_ % kept] = std::max(lateness, Duration::zero());
  ++observed_;
}

WakeLateness::Duration WakeLateness::expected() const {
  if (observed_ == 0) return Duration::zero();
  // Slots not yet filled hold zero and would otherwise win the minimum.
  const auto kept_so_far = static_cast<std::ptrdiff_t>(std::min(observed_, kept));
  return *std::min_element(recent_.begin(), recent_.begin() + kept_so_far);
}

}  // namespace sorvani

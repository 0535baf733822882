/*
 * Looks up each reported serial's target blank and settles that target at most once, as on time,
 * late or replaced.
 */
#include "frames/presented_tally.h"

#include <algorithm>

namespace sorvani {

void PresentedCount::handed_over(std::uint32_t serial, std::uint64_t target_msc) {
  pictures_[serial] = target_msc;
  if (const auto change = unsettled_.find(target_msc); change != unsettled_.end()) {
    ++change->second;
  } else if (!latest_settled_ || target_msc > *latest_settled_) {
    unsettled_[target_msc] = 1;
  }
}

std::optional<std::uint64_t> PresentedCount::reported(std::uint32_t serial, std::uint64_t msc, Way way) {
  const auto picture = pictures_.find(serial);
  if (picture == pictures_.end()) return std::nullopt;
  const std::uint64_t target = picture->second;
  pictures_.erase(picture);
  const auto change = unsettled_.find(target);
  if (change == unsettled_.end()) return std::nullopt;
  // With two pictures for blank 100, the first one replaced leaves a count of 1 and settles
  // nothing; a shown one settles the change whatever the count.
  if (way == Way::replaced && --change->second > 0) return std::nullopt;
  unsettled_.erase(change);
  latest_settled_ = std::max(latest_settled_.value_or(target), target);
  if (way == Way::replaced) {
    ++tally_.replaced;
  } else if (msc <= target) {
    ++tally_.on_time;
  } else {
    ++tally_.late;
    // A picture for blank 100 shown at 103 adds 3.
    tally_.frames_late += msc - target;
  }
  return target;
}

PresentedTally PresentedCount::take() {
  PresentedTally taken = tally_;
  taken.pending = static_cast<int>(unsettled_.size());
  tally_ = {};
  return taken;
}

// Keeps latest_settled_, so a further picture for a blank already settled still opens no new
// change.
void PresentedCount::forget_pending() {
  pictures_.clear();
  unsettled_.clear();
}

}  // namespace sorvani

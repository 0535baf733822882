#include "frames/presented_tally.h"

namespace sorvani {

std::optional<std::uint64_t> PresentedCount::reported(std::uint32_t serial, std::uint64_t blank, Way way) {
  const auto found = pending_.find(serial);
  if (found == pending_.end()) return std::nullopt;
  const std::uint64_t aimed = found->second;
  pending_.erase(found);
  if (way == Way::replaced) {
    ++tally_.replaced;
  } else if (blank <= aimed) {
    ++tally_.on_time;
  } else {
    ++tally_.late;
    tally_.frames_late += blank - aimed;
  }
  return aimed;
}

PresentedTally PresentedCount::take() {
  PresentedTally taken = tally_;
  taken.pending = static_cast<int>(pending_.size());
  tally_ = {};
  return taken;
}

}  // namespace sorvani

#pragma once

#include <chrono>
#include <cstdint>

namespace sorvani::testing {

// A screen's vertical blanks as the test compositor simulates them: blank `frame` falls at
// origin + frame × period, on the monotonic clock. An update committed between two blanks is
// shown from the later one: the compositor takes what its clients committed at the blank itself.
class VblankGrid {
 public:
  using Clock = std::chrono::steady_clock;

  VblankGrid(Clock::time_point origin, double hz)
      : origin_(origin), period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / hz))) {}

  Clock::duration period() const { return period_; }
  Clock::time_point blank(std::int64_t frame) const { return origin_ + frame * period_; }
  // The last blank at or before `moment`.
  std::int64_t frame_at(Clock::time_point moment) const {
    const auto since = moment - origin_;
    return since.count() >= 0 ? since / period_ : -((-since + period_ - Clock::duration(1)) / period_);
  }
  // The blank that first shows an update committed at `moment`.
  std::int64_t showing(Clock::time_point moment) const { return frame_at(moment) + 1; }

 private:
  Clock::time_point origin_;
  Clock::duration period_;
};

}  // namespace sorvani::testing

#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace sorvani {

// The last few delays of something the practice does on every number: how late the system ends
// a timed wait (between the timer firing and the waiting thread running again, a tenth of a
// millisecond or more), or how long the worker waits for the UI thread to paint a change and hand
// it to the window system. Kept so that the next one can be aimed that much early. Delays below zero count as none.
class RecentDelays {
 public:
  using Duration = std::chrono::steady_clock::duration;

  void observe(Duration delay);
  // The least of the recent delays: aimed by it, a wait ends early only rarely, and then waits
  // again for the rest. Zero until a delay has been observed.
  Duration least() const;
  // The middle of the recent delays: aimed by it, half end earlier and half later. Zero until a
  // delay has been observed.
  Duration median() const;
  // How many of the recent delays are kept so far.
  std::size_t count() const { return observed_ < kept ? observed_ : kept; }

 private:
  static constexpr std::size_t kept = 16;
  std::array<Duration, kept> recent_{};
  std::size_t observed_ = 0;
};

}  // namespace sorvani

#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace sorvani {

// How late the system ends a timed wait: between the timer firing and the waiting thread
// running again, a tenth of a millisecond or more, on every number of a practice. Kept from the
// waits already made, so that the next one can be aimed that much early. The estimate is the
// least lateness among the recent waits: a wait aimed by it ends early only rarely, and then
// waits again for the rest.
class WakeLateness {
 public:
  using Duration = std::chrono::steady_clock::duration;

  void observe(Duration lateness);
  // Zero until a wait has been observed.
  Duration expected() const;

 private:
  static constexpr std::size_t kept = 16;
  std::array<Duration, kept> recent_{};
  std::size_t observed_ = 0;
};

}  // namespace sorvani

#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "frames/frame_presenter.h"

namespace sorvani {

// Keeps count of the pictures handed to the display server for a blank, by the serial each was
// handed over with, and of what the server reported of each: shown on its blank, shown late, or
// replaced unseen. A report of a serial it does not know (a picture shown at once, not for a
// blank) counts for nothing.
class PresentedCount {
 public:
  // How the server says a picture reached the window.
  enum class Way { shown, replaced };

  void handed_over(std::uint32_t serial, std::uint64_t blank) { pending_[serial] = blank; }
  // The report of `serial`: the blank it was shown at, or the one at which a later picture took
  // its place. Returns the blank it was handed over for, where it was one of those.
  std::optional<std::uint64_t> reported(std::uint32_t serial, std::uint64_t blank, Way way);
  // The counts since the last call; what is still pending stays so.
  PresentedTally take();
  bool any_pending() const { return !pending_.empty(); }
  // Forgets what is pending: nothing of it will be reported.
  void forget_pending() { pending_.clear(); }

 private:
  std::map<std::uint32_t, std::uint64_t> pending_;
  PresentedTally tally_;
};

}  // namespace sorvani

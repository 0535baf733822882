#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "frames/frame_presenter.h"

namespace sorvani {

// Keeps count of the changes handed to the display server for a blank, each known by its blank
// (its target MSC), and of what the server reported of them: shown on their blank, shown late,
// or never seen. A change may go in several pictures, each with a serial of its own (drawn again
// for the same blank after an exposure or a resize, where the server scraps the older): it counts
// once, by the first of its pictures the server showed, and as replaced only where the server
// showed none of them. A picture for a blank whose change is settled, or of a serial the count
// does not know (a picture shown at once, not for a blank), counts for nothing.
class PresentedCount {
 public:
  // How the server says a picture reached the window.
  enum class Way { shown, replaced };

  // A picture of the change due at `target_msc` went with `serial`.
  void handed_over(std::uint32_t serial, std::uint64_t target_msc);
  // A change that could not be handed over at all: the trainee never sees it.
  void not_handed_over() { ++tally_.replaced; }
  // The server's report of `serial`: the blank it was shown at, or the one at which a later
  // picture took its place. Returns the target of the change where the report settled it.
  std::optional<std::uint64_t> reported(std::uint32_t serial, std::uint64_t msc, Way way);
  // The counts since the last call; the changes not settled yet are pending, and stay so.
  PresentedTally take();
  // Whether the server still owes a report of any picture.
  bool any_pending() const { return !pictures_.empty(); }
  // Forgets what is pending: nothing of it will be reported.
  void forget_pending();

 private:
  // The target of each picture the server has not reported yet, by its serial.
  std::map<std::uint32_t, std::uint64_t> pictures_;
  // The changes not settled yet, by their target, each with its pictures not reported yet.
  std::map<std::uint64_t, int> unsettled_;
  // Changes come for later blanks only: a picture for a blank no later than this is of a change
  // settled already.
  std::optional<std::uint64_t> latest_settled_;
  PresentedTally tally_;
};

}  // namespace sorvani

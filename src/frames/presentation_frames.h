#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace sorvani {

// What a Wayland compositor reports of one update of a window that reached the screen, with its
// times on the compositor's own presentation clock.
struct Presentation {
  std::chrono::nanoseconds shown;    // when the update turned into light
  std::chrono::nanoseconds refresh;  // the screen's refresh period; zero when unknown
  bool at_vertical_blank;            // flagged VSYNC: shown at a blank, so on the refresh grid
};

// Numbers the presentations the compositor reports by the frame they were shown in. Only a
// presentation at a vertical blank with a known refresh lies on the grid; the others are
// refused. Frames are counted as the time since the first presentation over the refresh
// period, not taken from the compositor's counter, which some compositors leave at zero.
class PresentationFrames {
 public:
  // The frame of `presentation`, or nothing when it is off the grid. A new refresh period starts
  // the count over from zero, which the grid fit reads as a new screen.
  std::optional<std::uint64_t> frame_of(const Presentation& presentation);
  void clear() { origin_.reset(); }

 private:
  struct Origin {
    std::chrono::nanoseconds shown;
    std::chrono::nanoseconds refresh;
  };
  std::optional<Origin> origin_;
};

}  // namespace sorvani

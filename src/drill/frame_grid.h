#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace sorvani {

using SteadyClock = std::chrono::steady_clock;

// Where the screen's vertical blanks fall: one of them, and the time from one to the next. The
// screen shows a new picture at each blank, so a change of the display is seen from the first
// blank after it reaches the screen.
struct FrameGrid {
  SteadyClock::time_point vblank;
  SteadyClock::duration period;
  // When, after each blank, the window system takes what the next picture shows (its latch),
  // where the platform tells it or settles it by its design: a change that reaches it before that
  // moment is shown a frame early. Empty where nothing says.
  std::optional<SteadyClock::duration> latch = std::nullopt;
  // How far the blanks' moments may be off, as measured.
  SteadyClock::duration uncertainty{};
  // How far `period` may be off, as measured: zero where the platform states it.
  SteadyClock::duration period_uncertainty{};
  // The display server's own count of the blank `vblank` (its media stream counter, MSC), where it
  // counts them: a picture can then be handed to it ahead of time for the blank that must first
  // show it.
  std::optional<std::uint64_t> vblank_msc = std::nullopt;
};

// One blank of the screen, by the display server's count (MSC) and by its moment.
struct CountedBlank {
  std::uint64_t msc = 0;
  SteadyClock::time_point at{};
};

// Whether a refresh period is one to plan by: screens refresh from 20 to 500 times a second, and
// a period outside that comes of a mistaken measure.
inline constexpr std::chrono::milliseconds longest_plausible_refresh_period{50};
constexpr bool plausible_refresh_period(std::chrono::duration<double> period) {
  return period >= std::chrono::duration<double>(1.0 / 500) && period <= longest_plausible_refresh_period;
}

// The refresh grid of the screen the main window is on, as far as the platform tells it. Asked
// from the practice worker while the UI thread keeps it up to date.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Empty while the grid is unknown or cannot be trusted.
  virtual std::optional<FrameGrid> grid() const = 0;
  // The longest the screen's refresh period may be while its grid is unknown: the period the
  // screen states, where it has stated a plausible one, else the longest plausible.
  virtual SteadyClock::duration longest_refresh_period() const { return longest_plausible_refresh_period; }
};

}  // namespace sorvani

#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "drill/frame_grid.h"

namespace sorvani {

// Fits the refresh grid from the screen's own reports of its vertical blanks: each a frame
// counter and the moment that frame began. Single reports are off by a millisecond or two (an X
// server's timers fire on whole milliseconds, later under load), so the grid is a line fitted
// through many, with the reports far off it left out. Reports may skip frames. A counter that
// goes back, reports that land far off the grid, or reports that stop coming start the fit over,
// except that the first report after a silence that lands on the fitted grid, as closely as the
// fit can tell, carries it on: a clock that rests while nobody practises finds the grid again
// from one answer. A grid that is no plausible_refresh_period is not one to plan by.
class GridFit {
 public:
  using TimePoint = SteadyClock::time_point;

  // Reports this far apart mean the screen stopped telling.
  static constexpr std::chrono::milliseconds stalled{500};

  // `stalled_after`: the longest silence after which the reports still hold. A screen that
  // reports every frame it shows keeps the default; one that reports only the program's own
  // updates needs longer.
  explicit GridFit(std::chrono::milliseconds stalled_after = stalled) : stalled_after_(stalled_after) {}

  // `stated_period`: the refresh period the screen says it has, where it says so (zero where not).
  // With it, the first report gives a grid at once, on that period, until there are enough to fit
  // one; its phase is then a guess (phase_guessed).
  // True where the report showed the grid it had wrong (a counter gone back, blanks moved) and the
  // grid was dropped; reports after a silence start over without a word.
  bool add(std::uint64_t frame, TimePoint began, SteadyClock::duration stated_period = {});
  // The grid, while the reports are recent enough at `now` to trust it.
  std::optional<FrameGrid> grid(TimePoint now) const;
  // Whether the grid stands on a stated period and a few reports, too few to say where its blanks
  // fall closer than a report's own error.
  bool phase_guessed() const { return phase_guessed_; }
  void clear() {
    reports_.clear();
    fitted_.reset();
    stated_period_ = {};
    phase_guessed_ = false;
  }

 private:
  struct Report {
    std::uint64_t frame;
    TimePoint began;
  };
  // Whether there are reports enough, over time enough, to fit the period too.
  bool enough_to_fit() const;
  // Whether a report after a silence lands on the fitted grid.
  bool resumes_fit(std::uint64_t frame, TimePoint began) const;
  std::optional<FrameGrid> fit() const;
  std::optional<FrameGrid> on_stated_period() const;
  bool off_grid(std::uint64_t frame, TimePoint began) const;

  std::chrono::milliseconds stalled_after_;
  std::deque<Report> reports_;
  std::optional<FrameGrid> fitted_;
  SteadyClock::duration stated_period_{};
  bool phase_guessed_ = false;
  int off_in_a_row_ = 0;
};

}  // namespace sorvani

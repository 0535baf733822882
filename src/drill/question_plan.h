#pragma once

#include <cstdint>
#include <optional>

#include "drill/frame_grid.h"

namespace sorvani {

// When each change of the display falls in one question. Change 1 shows the first number, change
// `numbers` the last, and change `numbers` + 1 the prompt "写答案"; each comes one number's time after
// the one before, and change 1 one number's time after the question begins. Every moment is planned
// from the question's start, never from when the change before it happened, so a late change does
// not move the ones after it, unless it is so late that its number would lose more than half its
// time (catch_up, reached).
//
// On a screen whose refresh grid is known, each change is aimed just after the moment in its frame
// when the window system takes what the next blank shows (the grid's latch), by the margin the
// change may come early; the rest of the frame is room for a change that comes late. Where the grid
// gives no latch, a change is aimed at the middle of its frame, half a frame before the blank that
// shows it, so jitter of almost half a frame either way changes nothing. Each number is shown a
// whole number of frames, the same for every number where its time is a whole number of frames, and
// otherwise the shorter and the longer count in turn so that the question as a whole stays within
// half a frame of its time. A number shorter than a frame is shown for exactly one frame, so that
// no number the total counts goes unseen; such a question lasts longer than its numbers' time.
class QuestionPlan {
 public:
  using TimePoint = SteadyClock::time_point;

  // A question of `numbers` numbers shown `number_seconds` each (finite, not negative), beginning
  // at `start`.
  QuestionPlan(TimePoint start, double number_seconds, std::int64_t numbers, std::optional<FrameGrid> grid);

  // The moment of change `index`, from 1 to numbers + 1.
  TimePoint change(std::int64_t index) const;
  // When the prompt is shown: at once in a question without numbers.
  TimePoint prompt() const;
  // When the next question begins: `pause_seconds` (finite, not negative) after the prompt, in
  // whole frames on a grid.
  TimePoint next_start(double pause_seconds) const;
  // Whether the changes fall on the screen's refresh grid.
  bool on_frames() const { return grid_.has_value(); }
  // The blank that first shows change `index`, the one after the frame it is aimed in, where the
  // grid counts its blanks: the change can then be handed over ahead of time, for that blank (its
  // target MSC). Within a question the targets are counted in frames from the question's first,
  // so a newer measure of the grid never changes the frames between two of them.
  std::optional<CountedBlank> target_blank(std::int64_t index) const;
  // How long before its moment a change is handed to a display server that takes it for its blank:
  // a whole number's time, so that a stall of the program shorter than that moves nothing on
  // screen, and never less than three frames.
  SteadyClock::duration handover_lead() const;
  // Puts a question that began without a grid onto `grid`, from its start. Only before its first
  // change: after it, numbers timed by the clock and by frames would meet in one question.
  void take_up(const FrameGrid& grid);

  // Takes a newer measure of the grid, for the changes still to come: each stays in the frame it
  // was planned for, counted from the question's start, and only its moment follows the newer
  // grid. A grid measured over a few seconds is better than the one a question began with; over
  // a long question even a small error in the period would carry the changes off their aims.
  // Where the grids count their blanks, the question's start stays on the blank it was counted
  // from, unless the newer grid puts that blank more than half a frame from where the older had
  // it: the display server's count then means other blanks (another screen), and the start is
  // found again by its moment.
  // `early_spread`: how much sooner than planned a change may reach the window system, which the
  // aim after the latch leaves room for.
  void keep_to(const FrameGrid& newer, SteadyClock::duration early_spread = {});
  // How long after its frame's latch, beyond the blanks' own spread, each change is aimed: a
  // change that reaches the window system sooner than that before its moment is shown a frame
  // early. Empty where the grid gives no latch.
  std::optional<SteadyClock::duration> aim_after_latch() const { return aim_after_latch_; }

  // After a stall (the system did not run the practice for a while) change `index` may be due
  // long past, at `now`. Where it is more than half a number late, it and every later change move
  // later, so that the number it shows still gets its full time; smaller delays move nothing.
  void catch_up(std::int64_t index, TimePoint now);
  // Change `index` reached the window system at `when`. Where it came so late that its number
  // would lose more than half its time (the UI thread or its paint held up), every later change
  // moves by as much as it came late: on a grid, by the frames it missed.
  void reached(std::int64_t index, TimePoint when);

 private:
  // Frames from the start to change `index`, on a grid: a whole number.
  double offset_frames(std::int64_t index) const;
  // Seconds from the start to change `index`.
  double offset(std::int64_t index) const;
  // Moves the start, and every change with it, later by `frames` whole frames of the grid.
  void move_later_by_frames(double frames);
  // The time a number is planned to be on screen: on a grid, its frames.
  double planned_number_seconds() const;

  TimePoint start_;
  double number_seconds_;
  std::int64_t numbers_;
  std::optional<FrameGrid> grid_;
  // On a grid: frames per number, and frames from the start to the first number.
  double frames_per_number_ = 0;
  double first_frames_ = 0;
  std::optional<SteadyClock::duration> aim_after_latch_;
  // On a grid: seconds from the moment the window system takes a frame's picture to the aim
  // after it (from the blank, where the grid gives no latch).
  double aim_past_latch_seconds_ = 0;
  // On a grid that counts its blanks: the count of the blank that begins the frame the start is
  // aimed in. Change `index` is aimed in the frame offset_frames(index) after it.
  std::optional<std::uint64_t> start_msc_;
};

// `seconds` after `from`, with `seconds` capped far beyond any practice so that the moment cannot
// overflow the clock.
SteadyClock::time_point seconds_after(SteadyClock::time_point from, double seconds);

}  // namespace sorvani

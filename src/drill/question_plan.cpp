#include "drill/question_plan.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace sorvani {

namespace {

double seconds_of(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Frames per number as planned. A count measured off the screen is never exact: a number of 100 ms
// on a 60 Hz screen comes out as 5.9998 or 6.0003 frames. Where the nearest whole, half or quarter
// frame differs from it by less than a twentieth of a frame over the whole question, or by less
// than the measure of the period can tell (`relative_uncertainty`: the period's own uncertainty
// over the period, large while the grid has been measured for a moment only), the plan takes
// that, so every question keeps the same steady rhythm (4.5 frames: 5, 4, 5, 4, ...) and not one
// that a trace of measurement noise shifts.
double steady_frames(double frames, std::int64_t numbers_in_question, double relative_uncertainty) {
  const double quarters = std::round(frames * 4) / 4;
  const double numbers = static_cast<double>(std::max<std::int64_t>(numbers_in_question, 1));
  const double off = std::abs(frames - quarters);
  return off * numbers <= 0.05 || off <= frames * relative_uncertainty ? quarters : frames;
}

// When blank `msc` of the display server's count falls by `grid`, which counts its blanks.
SteadyClock::time_point blank_at(const FrameGrid& grid, std::uint64_t msc) {
  const double frames = static_cast<double>(static_cast<std::int64_t>(msc - *grid.vblank_msc));
  return seconds_after(grid.vblank, frames * std::chrono::duration<double>(grid.period).count());
}

// The least a change is aimed after the latch, beyond the spread measured: a little of the window
// system's own work on the way to the screen.
constexpr double least_margin_seconds = 0.0005;

// Where in its frame a change is aimed, in seconds after the blank before it. Where the grid says
// when the window system takes what the next picture shows, just after that moment, by as much
// as the change may come early: the blanks' own spread about the grid, and how much faster than
// usual a change may be painted (`early_spread`). All the rest of the frame is then room for a
// change that comes late, the only way a change goes wrong. Where the grid does not say, or the
// margin would take more than half the frame, the middle of the frame.
double aim_after_blank(const FrameGrid& grid, SteadyClock::duration early_spread) {
  const double half_frame = seconds_of(grid.period) / 2;
  if (!grid.latch) return half_frame;
  const double aim = seconds_of(*grid.latch + grid.uncertainty + early_spread) + least_margin_seconds;
  return std::min(aim, half_frame);
}

}  // namespace

SteadyClock::time_point seconds_after(SteadyClock::time_point from, double seconds) {
  constexpr double longest = 1e9;
  return from + std::chrono::duration_cast<SteadyClock::duration>(
                    std::chrono::duration<double>(std::clamp(seconds, -longest, longest)));
}

QuestionPlan::QuestionPlan(TimePoint start, double number_seconds, std::int64_t numbers, std::optional<FrameGrid> grid)
    : start_(start), number_seconds_(number_seconds), numbers_(numbers) {
  if (grid) take_up(*grid);
}

void QuestionPlan::take_up(const FrameGrid& grid) {
  if (grid_ || grid.period <= SteadyClock::duration::zero()) return;
  const double frames = number_seconds_ / seconds_of(grid.period);
  if (!(frames >= 0)) return;
  // A number shorter than a frame would never reach the screen, yet count in the total: it is
  // shown for one frame, and the question lasts longer than its time.
  frames_per_number_ =
      std::max(1.0, steady_frames(frames, numbers_, seconds_of(grid.period_uncertainty) / seconds_of(grid.period)));
  first_frames_ = std::max(1.0, std::round(frames_per_number_));
  keep_to(grid);
}

void QuestionPlan::keep_to(const FrameGrid& newer, SteadyClock::duration early_spread) {
  if (!grid_ && frames_per_number_ == 0) return;
  if (newer.period <= SteadyClock::duration::zero()) return;
  const double period = seconds_of(newer.period);
  // The blank the start was counted from, where both grids count theirs and agree on its moment.
  std::optional<TimePoint> counted_start;
  if (start_msc_ && grid_ && grid_->vblank_msc && newer.vblank_msc) {
    const TimePoint by_newer = blank_at(newer, *start_msc_);
    if (std::abs(seconds_of(by_newer - blank_at(*grid_, *start_msc_))) < period / 2) counted_start = by_newer;
  }
  grid_ = newer;
  const double aim_seconds = aim_after_blank(newer, early_spread);
  aim_after_latch_.reset();
  aim_past_latch_seconds_ = aim_seconds - seconds_of(newer.latch.value_or(SteadyClock::duration::zero()));
  if (newer.latch) {
    const double after_latch = aim_seconds - seconds_of(*newer.latch + newer.uncertainty);
    aim_after_latch_ =
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(std::max(after_latch, 0.0)));
  }
  if (counted_start) {
    start_ = seconds_after(*counted_start, aim_seconds);
    return;
  }
  // The question begins at the aim of the frame nearest its start; every change after it is a
  // whole number of frames later, so it falls at the aim of its frame too. An aim that moves by
  // less than half a frame keeps every change in its frame.
  const double aim = aim_seconds / period;
  const double frames_since_blank = std::round(seconds_of(start_ - newer.vblank) / period - aim);
  start_ = seconds_after(newer.vblank, (frames_since_blank + aim) * period);
  start_msc_.reset();
  if (newer.vblank_msc && static_cast<double>(*newer.vblank_msc) + frames_since_blank >= 0) {
    start_msc_ = *newer.vblank_msc + static_cast<std::uint64_t>(static_cast<std::int64_t>(frames_since_blank));
  }
}

double QuestionPlan::offset_frames(std::int64_t index) const {
  // Taken up only with at least a frame a number: no number may be planned off the screen.
  Q_ASSERT(grid_ && frames_per_number_ >= 1 && first_frames_ >= 1);
  // Rounded from the first number on, so the counts alternate as evenly as they can; never less
  // than one frame a number.
  const double after_first = static_cast<double>(index - 1);
  return first_frames_ + std::max(after_first, std::round(after_first * frames_per_number_));
}

double QuestionPlan::offset(std::int64_t index) const {
  if (!grid_) return static_cast<double>(index) * number_seconds_;
  return offset_frames(index) * seconds_of(grid_->period);
}

void QuestionPlan::move_later_by_frames(double frames) {
  start_ = seconds_after(start_, frames * seconds_of(grid_->period));
  if (start_msc_) *start_msc_ += static_cast<std::uint64_t>(frames);
}

QuestionPlan::TimePoint QuestionPlan::change(std::int64_t index) const { return seconds_after(start_, offset(index)); }

QuestionPlan::TimePoint QuestionPlan::prompt() const { return numbers_ >= 1 ? change(numbers_ + 1) : start_; }

QuestionPlan::TimePoint QuestionPlan::next_start(double pause_seconds) const {
  if (!grid_) return seconds_after(prompt(), pause_seconds);
  const double period = seconds_of(grid_->period);
  return seconds_after(prompt(), std::round(pause_seconds / period) * period);
}

std::optional<CountedBlank> QuestionPlan::target_blank(std::int64_t index) const {
  if (!grid_ || !start_msc_) return std::nullopt;
  const std::uint64_t msc = *start_msc_ + static_cast<std::uint64_t>(std::llround(offset_frames(index))) + 1;
  return CountedBlank{.msc = msc, .at = blank_at(*grid_, msc)};
}

SteadyClock::duration QuestionPlan::handover_lead() const {
  constexpr double least_frames = 3;
  const double least = grid_ ? least_frames * seconds_of(grid_->period) : 0;
  return std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(std::max(planned_number_seconds(), least)));
}

double QuestionPlan::planned_number_seconds() const {
  return grid_ ? frames_per_number_ * seconds_of(grid_->period) : number_seconds_;
}

void QuestionPlan::catch_up(std::int64_t index, TimePoint now) {
  const double late = seconds_of(now - change(index));
  if (late <= planned_number_seconds() / 2) return;
  if (!grid_) {
    start_ = seconds_after(start_, late);
    return;
  }
  // Whole frames, so every change stays at the aim of its frame.
  move_later_by_frames(std::ceil(late / seconds_of(grid_->period)));
}

void QuestionPlan::reached(std::int64_t index, TimePoint when) {
  if (!grid_) {
    catch_up(index, when);
    return;
  }
  // Shown from the first latch after it: the frames it missed are the latches it came after
  // beyond the one before its aim.
  const double period = seconds_of(grid_->period);
  const double missed = std::floor((seconds_of(when - change(index)) + aim_past_latch_seconds_) / period);
  if (missed <= frames_per_number_ / 2) return;
  move_later_by_frames(missed);
}

}  // namespace sorvani

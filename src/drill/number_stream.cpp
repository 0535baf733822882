#include "drill/number_stream.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "settings/number_format.h"

namespace sorvani {

namespace {

// The largest number as a whole number to draw up to: an integral double such as 100.0 counts as
// 100. One that no number can be drawn up to stops the practice, saying why.
std::int64_t drawable_max(const SettingsValue& max_num) {
  const auto refuse = [&](std::string_view why) {
    return unusable(keys::max_num, max_num, why, "不带引号的整数，0 或更大，例如 100");
  };
  if (!as_number(max_num)) throw refuse(not_a_number);
  if (const auto* whole = std::get_if<std::int64_t>(&max_num)) {
    if (*whole < 0) throw refuse("是负数");
    return *whole;
  }
  if (const auto* long_whole = std::get_if<LongWhole>(&max_num)) {
    throw refuse(long_whole->digits.front() == '-' ? "是负数" : "太大，无法抽取");
  }
  const double real = std::get<double>(max_num);
  if (!std::isfinite(real)) throw refuse("不是有限的数");
  if (real < 0) throw refuse("是负数");
  if (std::trunc(real) != real) throw refuse("不是整数");
  // 2^63 is the first double beyond the 64-bit range.
  if (real >= 0x1p63) throw refuse("太大，无法抽取");
  return static_cast<std::int64_t>(real);
}

struct Range {
  std::int64_t low;
  std::int64_t high;
};

// Where the next number is drawn from, given the running total so far.
Range draw_range(Mode mode, Total running_total, std::int64_t max_num) {
  switch (mode) {
    case Mode::mixed:
      // A subtraction never takes the total below zero; beyond the largest number it may take
      // away as much as that.
      if (running_total > max_num) return {-max_num, max_num};
      return {-static_cast<std::int64_t>(running_total), max_num};
    case Mode::running_sum:
      return {0, max_num};
  }
  return {0, max_num};
}

// Odd positions, counted from 1, in one colour and even ones in the other, so that two equal
// numbers in a row are told apart.
std::string_view color_at(std::int64_t position) { return position % 2 == 1 ? odd_color : even_color; }

}  // namespace

NumberStream::NumberStream(PracticeWindow& window, Sleeper& sleeper, RandomSource& random, AnswerList& answers,
                           const FrameClock* frame_clock, ChangeLog* changes)
    : window_(window),
      sleeper_(sleeper),
      random_(random),
      answers_(answers),
      frame_clock_(frame_clock),
      changes_(changes) {}

void NumberStream::run(Mode mode, const Question& question, QuestionPlan& plan) {
  Total running_total = 0;
  for (std::int64_t position = 1; position <= question.numbers; ++position) {
    // The display keeps what it showed (the prompt of the last question) until the first number.
    const ChangeStages change = wait_for_change(plan, position);
    const auto [low, high] = draw_range(mode, running_total, drawable_max(question.max_num));
    const std::int64_t drawn = random_.draw(low, high);
    running_total += drawn;
    // A change that reached the window system over half a number late (the UI thread or the
    // paint held up) would be painted over almost at once by the next, due by then, and its
    // number hardly seen: every later change moves with it, as after this thread's own stall.
    plan.reached(position, show(plan, position, change, color_at(position), format_whole(drawn)));
  }
  // Without numbers the prompt comes at once.
  const auto now = sleeper_.now();
  const ChangeStages prompt =
      question.numbers >= 1
          ? wait_for_change(plan, question.numbers + 1)
          : ChangeStages{.on_frames = plan.on_frames(), .aimed = now, .wake_aim = now, .woke = now, .display = {}};
  // A prompt handed over ahead of time is on screen only from its moment: its total is recorded
  // then, and not while the question's last number still shows.
  if (!prompt.ahead) answers_.append(running_total);
  // The prompt keeps the last number's colour, and its full hold where it came late.
  const auto prompt_reached = show(plan, question.numbers + 1, prompt, {}, std::string(prompt_text));
  if (question.numbers >= 1) plan.reached(question.numbers + 1, prompt_reached);
  if (prompt.ahead) {
    sleep_or_abandon(sleeper_, std::max(prompt_reached, plan.change(question.numbers + 1)));
    answers_.append(running_total);
  }
}

ChangeStages NumberStream::wait_for_change(QuestionPlan& plan, std::int64_t index) {
  // Changes count from the first number; the prompt is the one after the last.
  Q_ASSERT(index >= 1);
  if (index == 1) look_for_grid_before_first_number(plan);
  const bool screen_counts_blanks = keep_to_grid(plan, index);
  plan.catch_up(index, sleeper_.now());
  ChangeStages change;
  change.on_frames = plan.on_frames();
  // Only while the screen still tells its blanks: one that has stopped (a window hidden on a
  // screen that no longer counts its frames for it) would hold every picture handed over for a
  // blank that it counts no longer.
  change.ahead = display_queues_ && screen_counts_blanks && plan.target_blank(index).has_value();
  change.aimed = plan.change(index);
  change.wake_aim = change.aimed - (change.ahead ? plan.handover_lead() : set_out_before_aim(plan));
  sleep_or_abandon(sleeper_, change.wake_aim);
  change.woke = sleeper_.now();
  return change;
}

void NumberStream::look_for_grid_before_first_number(const QuestionPlan& plan) {
  if (!frame_clock_ || plan.on_frames()) return;
  // A compositor that tells its grid only from the window's updates may tell it while the
  // question begins: it is looked for again just before the first number, early enough for a
  // plan on the grid to move that number to the nearest frame of the screen, half a frame of its
  // longest period away, with a millisecond to spare.
  constexpr std::chrono::milliseconds spare{1};
  sleep_or_abandon(sleeper_,
                   plan.change(1) - display_delays_.median() - frame_clock_->longest_refresh_period() / 2 - spare);
}

bool NumberStream::delays_trusted() const {
  // The first few delays the stream measures, in the program's first practice, tell little of the
  // least (a window's first paints are slow).
  constexpr std::size_t delays_to_trust = 4;
  return display_delays_.count() >= delays_to_trust;
}

bool NumberStream::keep_to_grid(QuestionPlan& plan, std::int64_t index) const {
  const auto grid = frame_clock_ ? frame_clock_->grid() : std::nullopt;
  if (!grid) return false;
  // A grid that came while the question began still times the whole question, if it came before
  // its first number.
  if (index == 1) plan.take_up(*grid);
  // Started early by the median of the recent display delays (set_out_before_aim), a change
  // reaches the window system early by as much as it is painted faster than that: at most the
  // median less the least; while the delays are too few to trust, as early as the whole median.
  const auto early_spread =
      delays_trusted() ? display_delays_.median() - display_delays_.least() : display_delays_.median();
  plan.keep_to(*grid, early_spread);
  return grid->vblank_msc.has_value();
}

RecentDelays::Duration NumberStream::set_out_before_aim(const QuestionPlan& plan) const {
  // Early by as long as a change has lately taken to be painted and handed over, so that it is
  // with the window system by its moment; but where that is more than the aim leaves before the
  // latch (the aim kept to the middle of a short frame), no earlier than a change painted as fast
  // as the least delay, or, while the delays are too few to trust, at once, would still reach it
  // after the latch.
  const auto set_out = display_delays_.median();
  const auto room = plan.aim_after_latch();
  if (!room) return set_out;
  return std::min(set_out, *room + (delays_trusted() ? display_delays_.least() : RecentDelays::Duration{}));
}

SteadyClock::time_point NumberStream::show(QuestionPlan& plan, std::int64_t index, ChangeStages change,
                                           std::string_view color, const std::string& text) {
  if (change.ahead) {
    // The grid may have been measured better while the worker waited, or lost.
    const auto blank = keep_to_grid(plan, index) ? plan.target_blank(index) : std::nullopt;
    if (const auto queued = blank ? window_.queue(color, text, *blank) : std::nullopt) {
      change.display = *queued;
      if (changes_) changes_->record(change);
      return queued->handed_over;
    }
    // Made at its moment: this one, where the screen stopped telling its blanks; this and every
    // later one, where the display takes no change ahead of time.
    if (blank) display_queues_ = false;
    change.ahead = false;
    sleep_or_abandon(sleeper_, plan.change(index) - set_out_before_aim(plan));
  }
  const auto started = sleeper_.now();
  change.display = window_.display(color, text);
  // How long the change took to reach the window system: until the UI thread handed it over
  // where it says when, not until this thread ran again, which an idle processor may delay by
  // milliseconds that a change set out that much earlier would land too early by.
  const auto handed_over = change.display.handed_over > started ? change.display.handed_over : sleeper_.now();
  display_delays_.observe(handed_over - started);
  if (changes_) changes_->record(change);
  return handed_over;
}

}  // namespace sorvani

#include "practice_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "deviation_report.h"
#include "stage_report.h"

namespace sorvani::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A change of the display draws at least this much of the window.
constexpr int least_change_area = 2000;

// The screen's vblanks as a line through the server's reports (frame counter, microseconds of
// the monotonic clock), fitted twice, the second time without reports far off the first line.
struct Grid {
  double origin_us;  // the blank of frame 0
  double period_us;

  static std::optional<Grid> fit(const std::vector<std::pair<double, double>>& reports) {
    std::vector<bool> kept(reports.size(), true);
    std::optional<Grid> grid;
    for (int pass = 0; pass < 2; ++pass) {
      double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (std::size_t i = 0; i < reports.size(); ++i) {
        if (!kept[i]) continue;
        const auto [x, y] = reports[i];
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
      }
      if (n < 10) return std::nullopt;
      const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
      grid = Grid{(sy - slope * sx) / n, slope};
      for (std::size_t i = 0; i < reports.size(); ++i) {
        kept[i] = std::abs(reports[i].second - grid->at(reports[i].first)) < 3000;
      }
    }
    return grid;
  }
  double at(double frame) const { return origin_us + frame * period_us; }
  // The frames since frame 0 at `us`, with a fraction.
  double frames(double us) const { return (us - origin_us) / period_us; }
};

double monotonic_us(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(t.time_since_epoch()).count();
}

// Frames per number as the program plans them: a whole, half or quarter frame where it is that
// within a twentieth of a frame over the question, rounded from the first number on, at least one
// (a number shorter than a frame is shown for one).
std::vector<long> planned_frames(double time_ms, double period_ms, int numbers) {
  double frames = time_ms / period_ms;
  const double quarters = std::round(frames * 4) / 4;
  if (std::abs(frames - quarters) * std::max(numbers, 1) <= 0.05) frames = quarters;
  frames = std::max(frames, 1.0);
  const auto offset = [&](int j) { return std::max<double>(j - 1, std::round((j - 1) * frames)); };
  std::vector<long> planned;
  for (int j = 1; j <= numbers; ++j) planned.push_back(std::lround(offset(j + 1) - offset(j)));
  return planned;
}

}  // namespace

void SeenPractice::drawn(Clock::time_point at, int width, int height, int window_width, int window_height) {
  if (width * height < least_change_area) return;
  if (width == window_width && height == window_height) return;
  if (changes_.empty() || at - last_draw_ > one_paint_within_) {
    changes_.push_back(at);
    later_draws_ms_.emplace_back();
  } else {
    later_draws_ms_.back().push_back(ms(at - changes_.back()));
  }
  last_draw_ = at;
}

namespace {

// The frames of each number by the X server's own reports of the pictures it showed, beside those
// the watcher counted from what it saw drawn: the two must agree. Where they do not, the server
// copied a picture handed over ahead for its blank late: after that blank by its own report, or,
// as the watcher saw it, later than copy_of_the_blank_within_ms after the blank it reported
// (`seen_after_ms` gives, for each change, how long after that blank the watcher saw it). Each is
// named as the server's own. And the program's own targets: within a question each must step by
// the frames the plan gives the number before it (`planned`).
void report_presented(const std::vector<PresentedPicture>& pictures, const std::vector<long>& shown_at,
                      const std::function<double(std::size_t)>& seen_after_ms, std::size_t per_question,
                      const std::vector<long>& planned) {
  if (pictures.empty()) return;
  if (pictures.size() != shown_at.size()) {
    std::printf("  the server reported %zu pictures shown, the watcher saw %zu changes\n", pictures.size(),
                shown_at.size());
    return;
  }
  int agree = 0, numbers = 0, steps = 0, steps_as_planned = 0;
  std::string late;
  int late_count = 0;
  char named[96];
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].shown > pictures[i].aimed) {
      std::snprintf(named, sizeof named, " %zu (+%ld frame by its report)", i + 1,
                    std::lround(pictures[i].shown - pictures[i].aimed));
    } else if (static_cast<double>(shown_at[i]) != pictures[i].shown) {
      std::snprintf(named, sizeof named, " %zu (seen %.2f ms after its blank)", i + 1, seen_after_ms(i));
    } else {
      named[0] = '\0';
    }
    if (named[0]) {
      ++late_count;
      late += named;
    }
    // Each number until the change after it; the prompt's hold spans the pause.
    if (i + 1 == pictures.size() || (i + 1) % per_question == 0) continue;
    ++numbers;
    agree += pictures[i + 1].shown - pictures[i].shown == static_cast<double>(shown_at[i + 1] - shown_at[i]);
    if (!planned.empty()) {
      ++steps;
      steps_as_planned += pictures[i + 1].aimed - pictures[i].aimed == static_cast<double>(planned[i % per_question]);
    }
  }
  std::printf("  the server's own reports: %d of %d numbers' frames as the watcher counted them\n", agree, numbers);
  std::printf("  the server's own late copies (handed over ahead for their blank): %d%s%s\n", late_count,
              late_count ? ", changes" : "", late.c_str());
  if (steps > 0) std::printf("  the program's targets: %d of %d steps as planned\n", steps_as_planned, steps);
}

}  // namespace

void report_practice(const PracticeShape& shape, const SeenPractice& seen) {
  const int numbers = shape.numbers;
  const int questions = shape.questions;
  const double time_ms = shape.time_ms;
  const double pause_ms = shape.pause_ms;
  const auto& changes = seen.changes();
  const auto& later_damage_ms = seen.later_draws_ms();
  const auto& frame_reports = seen.frame_reports();
  // Each question: its numbers, then "写答案"; the next question's first number follows the
  // pause and one number's wait.
  std::vector<double> each_number;
  std::vector<double> last_number;
  std::vector<double> prompt_hold;
  std::vector<double> whole_question;
  const auto per_question = static_cast<std::size_t>(numbers + 1);
  for (std::size_t q = 0; q < static_cast<std::size_t>(questions); ++q) {
    const std::size_t first = q * per_question;
    const std::size_t prompt = first + static_cast<std::size_t>(numbers);
    for (std::size_t i = first; i + 1 < prompt; ++i) each_number.push_back(ms(changes[i + 1] - changes[i]) - time_ms);
    last_number.push_back(ms(changes[prompt] - changes[prompt - 1]) - time_ms);
    whole_question.push_back(ms(changes[prompt] - changes[first]) - numbers * time_ms);
    if (prompt + 1 < changes.size())
      prompt_hold.push_back(ms(changes[prompt + 1] - changes[prompt]) - (time_ms + pause_ms));
  }
  std::printf("%g ms per number, %d questions of %d numbers, pause %g ms, seen at the display server:\n", time_ms,
              questions, numbers, pause_ms);
  report("each number (deviation from T)", each_number);
  report("last number until 写答案", last_number);
  report("写答案 hold (deviation from T+pause)", prompt_hold);
  report("whole question (deviation from N×T)", whole_question);

  const auto grid = Grid::fit(frame_reports);
  if (!grid) {
    std::printf("  frames: the server reported too few frames (%zu) to fit its grid\n", frame_reports.size());
    return;
  }
  const double period_ms = grid->period_us / 1000;
  const std::vector<StageLine> stage_lines = shape.stages ? read_stage_lines(shape.stages) : std::vector<StageLine>{};
  const auto ahead = [&](std::size_t change) {
    return stage_lines.size() == changes.size() && stage_lines[change][7] == 1;
  };
  // The vblank that first shows each change, and how near to a vblank each change came.
  std::vector<long> shown_at;
  std::vector<double> after_blank_ms;
  double closest_ms = period_ms;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const double frames = grid->frames(monotonic_us(changes[i]));
    shown_at.push_back(std::lround(shown_from(frames, ahead(i), period_ms)));
    const double fraction = frames - std::floor(frames);
    after_blank_ms.push_back(fraction * period_ms);
    closest_ms = std::min(closest_ms, std::min(fraction, 1 - fraction) * period_ms);
  }
  const auto planned = planned_frames(time_ms, period_ms, numbers);
  // The program's own aims, where its benchmark build noted them: a number's frames as the program
  // planned them are those between the blanks after its aim and after the next. Where a time is a
  // fraction of frames (4.5), the program may begin a question's alternation with either count, by
  // the trace of error in its measure of the grid; either is right, so the program's own plan is
  // the one a number is held to, where it is a whole frame from the time set.
  std::vector<long> aimed_at;
  // How far each change landed after the blank before its aim: below zero it came before that
  // blank, and was shown a frame early.
  std::vector<double> after_own_blank_ms;
  int first_numbers_on_grid = 0;
  if (stage_lines.size() == changes.size()) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const double aimed = grid->frames(stage_lines[i][0]);
      if (i % per_question == 0 && stage_lines[i][6] == 1) ++first_numbers_on_grid;
      aimed_at.push_back(std::lround(std::ceil(aimed)));
      after_own_blank_ms.push_back((grid->frames(monotonic_us(changes[i])) - std::floor(aimed)) * period_ms);
    }
  }
  std::map<long, int> counts;
  int as_planned = 0, shown = 0, swapped_neighbours = 0;
  // The first question apart: its plan may begin before the grid is known.
  int first_as_planned = 0, first_shown = 0;
  double worst_question_frames = 0;
  for (std::size_t q = 0; q < static_cast<std::size_t>(questions); ++q) {
    const std::size_t first = q * per_question;
    std::vector<long> off;
    for (std::size_t j = 0; j < static_cast<std::size_t>(numbers); ++j) {
      const long frames = shown_at[first + j + 1] - shown_at[first + j];
      ++counts[frames];
      ++shown;
      long wanted = planned.empty() ? frames : planned[j];
      if (!aimed_at.empty()) {
        const long aimed = aimed_at[first + j + 1] - aimed_at[first + j];
        if (std::abs(static_cast<double>(aimed) - time_ms / period_ms) < 1) wanted = aimed;
      }
      as_planned += frames == wanted;
      if (q == 0) {
        ++first_shown;
        first_as_planned += frames == wanted;
      }
      off.push_back(frames - wanted);
    }
    for (std::size_t j = 0; j + 1 < off.size(); ++j) swapped_neighbours += off[j] * off[j + 1] == -1;
    const double question_frames = static_cast<double>(shown_at[first + per_question - 1] - shown_at[first]);
    worst_question_frames = std::max(worst_question_frames, std::abs(question_frames - numbers * time_ms / period_ms));
  }
  std::printf("  frames at %.3f Hz (period %.4f ms), fitted from %zu reports:", 1000 / period_ms, period_ms,
              frame_reports.size());
  for (const auto& [frames, count] : counts) std::printf("  %ld frames ×%d", frames, count);
  std::printf("\n");
  std::printf("  numbers shown their planned frames   %.2f %%  (%d of %d; neighbours off by one each way: %d)\n",
              100.0 * as_planned / shown, as_planned, shown, swapped_neighbours);
  const auto share = [](int part, int whole) { return whole > 0 ? 100.0 * part / whole : 100.0; };
  std::printf("  of them in the first question        %.2f %%  (%d of %d); in the later ones %.2f %%\n",
              share(first_as_planned, first_shown), first_as_planned, first_shown,
              share(as_planned - first_as_planned, shown - first_shown));
  std::printf("  question off N×T by at most          %.2f frames\n", worst_question_frames);
  if (shape.stages) {
    const auto pictures = read_presented(shape.stages);
    const auto seen_after_ms = [&](std::size_t change) {
      return (grid->frames(monotonic_us(changes[change])) - pictures[change].shown) * period_ms;
    };
    report_presented(pictures, shown_at, seen_after_ms, per_question, planned);
  }
  std::printf("  closest change to a vblank           %.3f ms\n", closest_ms);
  int painted_again = 0;
  double latest_again_ms = 0;
  for (const auto& later : later_damage_ms) {
    const auto again = std::find_if(later.begin(), later.end(), [&](double ms) { return ms >= period_ms / 2; });
    if (again == later.end()) continue;
    ++painted_again;
    latest_again_ms = std::max(latest_again_ms, *std::max_element(later.begin(), later.end()));
  }
  std::printf("  changes the server saw painted again half a frame or more later: %d (latest %.2f ms after)\n",
              painted_again, latest_again_ms);
  std::printf("  changes after the vblank before them p1 %.2f, median %.2f, p99 %.2f ms (the middle: %.2f)\n",
              percentile(after_blank_ms, 0.01), percentile(after_blank_ms, 0.5), percentile(after_blank_ms, 0.99),
              period_ms / 2);
  if (!after_own_blank_ms.empty()) {
    const auto early =
        std::count_if(after_own_blank_ms.begin(), after_own_blank_ms.end(), [](double ms) { return ms < 0; });
    std::printf(
        "  changes after the blank before their aim: smallest %.2f, p1 %.2f, median %.2f ms; before it (early) %ld\n",
        *std::min_element(after_own_blank_ms.begin(), after_own_blank_ms.end()), percentile(after_own_blank_ms, 0.01),
        percentile(after_own_blank_ms, 0.5), static_cast<long>(early));
    std::printf("  first numbers of the questions planned on the grid: %d of %d\n", first_numbers_on_grid, questions);
  }
  if (shape.stages) {
    const auto& lines = stage_lines;
    if (lines.size() != changes.size()) {
      std::printf("  stages: the program noted %zu changes, the server reported %zu\n", lines.size(), changes.size());
      return;
    }
    std::vector<StageMoments> stages;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& m = lines[i];
      stages.push_back({m[0], m[1], m[2], m[3], m[4], m[5], monotonic_us(changes[i]), m[7] == 1});
    }
    report_stages(
        stages, per_question, [&](double us) { return grid->frames(us); }, period_ms);
  }
}

}  // namespace sorvani::bench

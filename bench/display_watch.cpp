// Watches the program's window from outside, as a second X client, through the X server's
// Damage notifications: every time the number display's pixels change on the server, it notes
// when, to the microsecond. Through the Present extension it also has the server tell it when
// each frame of the screen begins, fits the screen's vblank grid from those reports, and so
// counts the frames each number was on screen: from the first vblank after its change to the
// first vblank after the next change. It reports how long each number, the prompt "写答案" and
// each whole question really stayed on the display, in milliseconds and in frames.
//   sorvani_display_watch WINDOW_ID NUMBERS QUESTIONS TIME_MS PAUSE_MS TIMEOUT_S [STAGES]
// It prints "ready" once it watches, then the figures once it has seen every change of the
// practice (QUESTIONS × (NUMBERS + 1)); it exits 1 if they did not all come in time. STAGES is
// the standard error of the program's benchmark build, whose lines give the stages of each change:
// with it, the watcher also says where the changes that missed their frames lost their time.
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deviation_report.h"
#include "stage_report.h"

namespace {

using sorvani::bench::report;

using Clock = std::chrono::steady_clock;
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Damage smaller than this is not the 200-point display (a text cursor, a focus frame).
constexpr int least_area = 2000;
// Damage this close to the last belongs to the same change of the display.
constexpr auto same_change = std::chrono::milliseconds(20);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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
// within a twentieth of a frame over the question, rounded from the first number on, at least one.
std::vector<long> planned_frames(double time_ms, double period_ms, int numbers) {
  double frames = time_ms / period_ms;
  if (frames < 0.5) return {};
  const double quarters = std::round(frames * 4) / 4;
  if (std::abs(frames - quarters) * std::max(numbers, 1) <= 0.05) frames = quarters;
  const auto offset = [&](int j) { return std::max<double>(j - 1, std::round((j - 1) * frames)); };
  std::vector<long> planned;
  for (int j = 1; j <= numbers; ++j) planned.push_back(std::lround(offset(j + 1) - offset(j)));
  return planned;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: %s WINDOW_ID NUMBERS QUESTIONS TIME_MS PAUSE_MS TIMEOUT_S [STAGES]\n", argv[0]);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const int numbers = std::atoi(argv[2]);
  const int questions = std::atoi(argv[3]);
  const double time_ms = std::atof(argv[4]);
  const double pause_ms = std::atof(argv[5]);
  const auto timeout = std::chrono::seconds(std::atoi(argv[6]));
  const std::size_t expected = static_cast<std::size_t>(questions) * static_cast<std::size_t>(numbers + 1);

  int screen_number = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "cannot reach the X server\n");
    return 2;
  }
  const xcb_query_extension_reply_t* damage_ext = xcb_get_extension_data(x, &xcb_damage_id);
  const xcb_query_extension_reply_t* present_ext = xcb_get_extension_data(x, &xcb_present_id);
  if (!damage_ext || !damage_ext->present || !present_ext || !present_ext->present) {
    std::fprintf(stderr, "the X server lacks the Damage or the Present extension\n");
    return 2;
  }
  std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
  std::free(xcb_present_query_version_reply(x, xcb_present_query_version(x, 1, 0), nullptr));
  const Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr),
                                                 &std::free};
  if (!geometry) {
    std::fprintf(stderr, "no such window\n");
    return 2;
  }
  const xcb_damage_damage_t damage = xcb_generate_id(x);
  xcb_damage_create(x, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);

  // A window of its own, one pixel in the screen's corner, for the server to report frames on.
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  const xcb_window_t own = xcb_generate_id(x);
  const std::uint32_t override_redirect = 1;
  xcb_create_window(x, XCB_COPY_FROM_PARENT, own, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screens.data->root_visual, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  xcb_map_window(x, own);
  xcb_present_select_input(x, xcb_generate_id(x), own, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  std::uint32_t serial = 1;
  xcb_present_notify_msc(x, own, serial, 0, 1, 0);
  xcb_flush(x);
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<Clock::time_point> changes;
  // Each change's Damage notifications after its first, the later ones' distance from it: one
  // paint of one change may reach the server as several rectangles at once, but a notification a
  // frame or more later is a second paint.
  std::vector<std::vector<double>> later_damage_ms;
  std::vector<std::pair<double, double>> frame_reports;
  Clock::time_point last_damage{};
  const auto deadline = Clock::now() + timeout;
  pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
  // A few frames past the last change, so that the grid covers it.
  std::optional<Clock::time_point> done_at;
  while ((!done_at || Clock::now() < *done_at) && Clock::now() < deadline) {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(x), &std::free}) {
      const auto now = Clock::now();
      if (event->response_type == XCB_GE_GENERIC) {
        const auto* notify = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
        if (notify->extension != present_ext->major_opcode || notify->event_type != XCB_PRESENT_COMPLETE_NOTIFY) {
          continue;
        }
        frame_reports.emplace_back(static_cast<double>(notify->msc), static_cast<double>(notify->ust));
        // Every fourth frame is enough for the fit, and keeps the watcher's own load on the
        // server small beside the program's.
        xcb_present_notify_msc(x, own, ++serial, notify->msc + 4, 0, 0);
        xcb_flush(x);
        continue;
      }
      if ((event->response_type & 0x7f) != damage_ext->first_event + XCB_DAMAGE_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
      if (notify->area.width * notify->area.height < least_area) continue;
      // The whole window drawn again (exposed, activated) is no change of the display.
      if (notify->area.width == geometry->width && notify->area.height == geometry->height) continue;
      if (changes.empty() || now - last_damage > same_change) {
        changes.push_back(now);
        later_damage_ms.emplace_back();
      } else {
        later_damage_ms.back().push_back(ms(now - changes.back()));
      }
      last_damage = now;
      if (changes.size() == expected) done_at = now + std::chrono::milliseconds(100);
    }
    if (xcb_connection_has_error(x)) break;
    poll(&fd, 1, 5);
  }
  xcb_disconnect(x);
  if (changes.size() < expected) {
    std::printf("saw %zu of the %zu changes of the display\n", changes.size(), expected);
    return 1;
  }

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
  std::printf("%g ms per number, %d questions of %d numbers, pause %g ms, seen at the X server:\n", time_ms, questions,
              numbers, pause_ms);
  report("each number (deviation from T)", each_number);
  report("last number until 写答案", last_number);
  report("写答案 hold (deviation from T+pause)", prompt_hold);
  report("whole question (deviation from N×T)", whole_question);

  const auto grid = Grid::fit(frame_reports);
  if (!grid) {
    std::printf("  frames: the server reported too few frames (%zu) to fit its grid\n", frame_reports.size());
    return 0;
  }
  const double period_ms = grid->period_us / 1000;
  // The vblank that first shows each change, and how near to a vblank each change came.
  std::vector<long> shown_at;
  std::vector<double> after_blank_ms;
  double closest_ms = period_ms;
  for (const auto change : changes) {
    const double frames = grid->frames(monotonic_us(change));
    shown_at.push_back(std::lround(std::ceil(frames)));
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
  const std::vector<sorvani::bench::StageLine> stage_lines =
      argc == 8 ? sorvani::bench::read_stage_lines(argv[7]) : std::vector<sorvani::bench::StageLine>{};
  // How far each change landed after the blank before its aim: below zero it came before that
  // blank, and was shown a frame early.
  std::vector<double> after_own_blank_ms;
  if (stage_lines.size() == changes.size()) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const double aimed = grid->frames(stage_lines[i][0]);
      aimed_at.push_back(std::lround(std::ceil(aimed)));
      after_own_blank_ms.push_back((grid->frames(monotonic_us(changes[i])) - std::floor(aimed)) * period_ms);
    }
  }
  std::map<long, int> counts;
  int as_planned = 0, shown = 0, swapped_neighbours = 0;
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
  std::printf("  question off N×T by at most          %.2f frames\n", worst_question_frames);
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
              sorvani::bench::percentile(after_blank_ms, 0.01), sorvani::bench::percentile(after_blank_ms, 0.5),
              sorvani::bench::percentile(after_blank_ms, 0.99), period_ms / 2);
  if (!after_own_blank_ms.empty()) {
    const auto early =
        std::count_if(after_own_blank_ms.begin(), after_own_blank_ms.end(), [](double ms) { return ms < 0; });
    std::printf(
        "  changes after the blank before their aim: smallest %.2f, p1 %.2f, median %.2f ms; before it (early) %ld\n",
        *std::min_element(after_own_blank_ms.begin(), after_own_blank_ms.end()),
        sorvani::bench::percentile(after_own_blank_ms, 0.01), sorvani::bench::percentile(after_own_blank_ms, 0.5),
        static_cast<long>(early));
  }
  if (argc == 8) {
    const auto& lines = stage_lines;
    if (lines.size() != changes.size()) {
      std::printf("  stages: the program noted %zu changes, the server reported %zu\n", lines.size(), changes.size());
      return 0;
    }
    std::vector<sorvani::bench::StageMoments> stages;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& m = lines[i];
      stages.push_back({m[0], m[1], m[2], m[3], m[4], m[5], monotonic_us(changes[i])});
    }
    sorvani::bench::report_stages(stages, per_question, [&](double us) { return grid->frames(us); });
  }
  return 0;
}

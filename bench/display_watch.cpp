// Watches the program's window from outside, as a second X client, through the X server's
// Damage notifications: every time the number display's pixels change on the server, it notes
// when. From those moments it reports how long each number, the prompt "写答案" and each whole
// question really stayed on the display.
//   sorvani_display_watch WINDOW_ID NUMBERS QUESTIONS TIME_MS PAUSE_MS TIMEOUT_S
// It prints "ready" once it watches, then the figures once it has seen every change of the
// practice (QUESTIONS × (NUMBERS + 1)); it exits 1 if they did not all come in time.
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "deviation_report.h"

namespace {

using sorvani::bench::report;

using Clock = std::chrono::steady_clock;

// Damage smaller than this is not the 200-point display (a text cursor, a focus frame).
constexpr int least_area = 2000;
// Damage this close to the last belongs to the same change of the display.
constexpr auto same_change = std::chrono::milliseconds(20);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s WINDOW_ID NUMBERS QUESTIONS TIME_MS PAUSE_MS TIMEOUT_S\n", argv[0]);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const int numbers = std::atoi(argv[2]);
  const int questions = std::atoi(argv[3]);
  const double time_ms = std::atof(argv[4]);
  const double pause_ms = std::atof(argv[5]);
  const auto timeout = std::chrono::seconds(std::atoi(argv[6]));
  const std::size_t expected = static_cast<std::size_t>(questions) * static_cast<std::size_t>(numbers + 1);

  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "cannot reach the X server\n");
    return 2;
  }
  const xcb_query_extension_reply_t* damage_ext = xcb_get_extension_data(x, &xcb_damage_id);
  if (!damage_ext || !damage_ext->present) {
    std::fprintf(stderr, "the X server has no Damage extension\n");
    return 2;
  }
  std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry{
      xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr), &std::free};
  if (!geometry) {
    std::fprintf(stderr, "no such window\n");
    return 2;
  }
  const xcb_damage_damage_t damage = xcb_generate_id(x);
  xcb_damage_create(x, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  xcb_flush(x);
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<Clock::time_point> changes;
  Clock::time_point last_damage{};
  const auto deadline = Clock::now() + timeout;
  pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
  while (changes.size() < expected && Clock::now() < deadline) {
    while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{xcb_poll_for_event(x), &std::free}) {
      const auto now = Clock::now();
      if ((event->response_type & 0x7f) != damage_ext->first_event + XCB_DAMAGE_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
      if (notify->area.width * notify->area.height < least_area) continue;
      // The whole window drawn again (exposed, activated) is no change of the display.
      if (notify->area.width == geometry->width && notify->area.height == geometry->height) continue;
      if (changes.empty() || now - last_damage > same_change) changes.push_back(now);
      last_damage = now;
    }
    if (xcb_connection_has_error(x)) break;
    poll(&fd, 1, 50);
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
  return 0;
}

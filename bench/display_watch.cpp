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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "practice_report.h"

namespace {

using sorvani::bench::report_practice;

using Clock = std::chrono::steady_clock;
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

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

  // Damage notifications this close to the last belong to the same change: a paint of Qt's comes
  // in pieces a moment apart, a picture the server copies for its blank in one. Shorter for numbers
  // shorter than 80 ms, which may be a frame apart.
  sorvani::bench::SeenPractice seen(std::chrono::milliseconds(std::clamp(std::lround(time_ms / 4), 2L, 20L)));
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
        seen.frame_began(static_cast<double>(notify->msc), static_cast<double>(notify->ust));
        // Every fourth frame is enough for the fit, and keeps the watcher's own load on the
        // server small beside the program's.
        xcb_present_notify_msc(x, own, ++serial, notify->msc + 4, 0, 0);
        xcb_flush(x);
        continue;
      }
      if ((event->response_type & 0x7f) != damage_ext->first_event + XCB_DAMAGE_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
      seen.drawn(now, notify->area.width, notify->area.height, geometry->width, geometry->height);
      if (seen.changes().size() == expected) done_at = now + std::chrono::milliseconds(100);
    }
    if (xcb_connection_has_error(x)) break;
    poll(&fd, 1, 5);
  }
  xcb_disconnect(x);
  if (seen.changes().size() < expected) {
    std::printf("saw %zu of the %zu changes of the display\n", seen.changes().size(), expected);
    return 1;
  }

  report_practice({numbers, questions, time_ms, pause_ms, argc == 8 ? argv[7] : nullptr}, seen);
  return 0;
}

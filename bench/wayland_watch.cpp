// Watches the program's window on the test compositor (tests/test_compositor), from the log the
// compositor writes: every commit of a window's surface, when it came, which blank first showed
// it and what it changed. From the commits of the window whose title holds TITLE it counts the
// frames each number was on screen, as sorvani_display_watch does on X11, and prints the same
// figures.
//   sorvani_wayland_watch LOG TITLE NUMBERS QUESTIONS TIME_MS PAUSE_MS TIMEOUT_S [STAGES]
// It reads only what the log gains after it starts. It prints "ready" once it watches, then the
// figures once it has seen every change of the practice; it exits 1 if they did not all come in
// time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "compositor_log.h"
#include "practice_report.h"

namespace {

using Clock = std::chrono::steady_clock;

// The surface of a "window SURFACE TITLE" line whose title holds `title`.
std::optional<std::string> window_surface(const char* line, const char* title) {
  char surface[64];
  int title_at = 0;
  if (std::sscanf(line, "window %63s %n", surface, &title_at) != 1 || !std::strstr(line + title_at, title)) {
    return std::nullopt;
  }
  return std::string(surface);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: %s LOG TITLE NUMBERS QUESTIONS TIME_MS PAUSE_MS TIMEOUT_S [STAGES]\n", argv[0]);
    return 2;
  }
  std::FILE* log = std::fopen(argv[1], "re");
  if (!log) {
    std::perror(argv[1]);
    return 2;
  }
  const char* title = argv[2];
  const int numbers = std::atoi(argv[3]);
  const int questions = std::atoi(argv[4]);
  const double time_ms = std::atof(argv[5]);
  const double pause_ms = std::atof(argv[6]);
  const auto timeout = std::chrono::seconds(std::atoi(argv[7]));
  const std::size_t expected = static_cast<std::size_t>(questions) * static_cast<std::size_t>(numbers + 1);

  // The window's surface is named where its title was set, which may be before the watch began.
  std::optional<std::string> watched;
  sorvani::bench::GrowingLog lines(log);
  while (const auto line = lines.next_line()) {
    if (auto surface = window_surface(line->c_str(), title)) watched = surface;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // Each commit is a whole paint.
  sorvani::bench::SeenPractice seen(std::chrono::milliseconds(0));
  const auto deadline = Clock::now() + timeout;
  // A few frames past the last change, so that the grid covers it.
  std::optional<Clock::time_point> done_at;
  while ((!done_at || Clock::now() < *done_at) && Clock::now() < deadline) {
    const auto line = lines.next_line();
    if (!line) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (auto surface = window_surface(line->c_str(), title)) watched = surface;
    const auto commit = sorvani::bench::parse_commit(line->c_str());
    if (!commit) continue;
    seen.frame_began(static_cast<double>(commit->frame), static_cast<double>(commit->frame_us));
    if (commit->surface != watched) continue;
    const Clock::time_point at{std::chrono::microseconds(commit->at_us)};
    seen.drawn(at, commit->width, commit->height, commit->window_width, commit->window_height);
    if (!done_at && seen.changes().size() == expected) done_at = Clock::now() + std::chrono::milliseconds(100);
  }
  if (seen.changes().size() < expected) {
    std::printf("saw %zu of the %zu changes of the display\n", seen.changes().size(), expected);
    return 1;
  }
  sorvani::bench::report_practice({numbers, questions, time_ms, pause_ms, argc == 9 ? argv[8] : nullptr}, seen);
  return 0;
}

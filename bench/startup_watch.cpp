// Start-up as the trainee meets it: the time from starting the program to its first window on
// screen, for one program or two taken in turns (an A/B run, so that the machine's own drift falls
// on both alike). Each run starts in a fresh working folder.
// - On X11: to the first window mapped on the X server, and to its first paint there. Run on an
//   X server with no window manager, which would add its own time.
// - On Wayland, where SORVANI_COMPOSITOR_LOG names the log of the tests' own compositor
//   (tests/test_compositor): to the first commit of a window with something drawn, which is the
//   window mapped and painted at once.
//   sorvani_startup_watch RUNS PROGRAM [PROGRAM_B]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compositor_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts `program` in `folder`; its process id.
pid_t start(const char* program, const std::filesystem::path& folder) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    // The program's own output is not the benchmark's.
    if (!freopen("program.log", "w", stdout) || !freopen("program.log", "a", stderr)) _exit(127);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits for the event the server sends first of type `type` (the Damage extension's counted
// from `first_event`); false after ten seconds.
bool await_event(xcb_connection_t* connection, std::uint8_t type) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{xcb_poll_for_event(connection), &std::free};
    if (!event) {
      usleep(100);
      continue;
    }
    if ((event->response_type & 0x7f) == type) return true;
  }
  return false;
}

// When, after the log's first `skip` bytes, the compositor first took a commit of a window with
// something drawn, in microseconds of the monotonic clock; nothing after ten seconds.
std::optional<long long> first_drawn_commit(const char* log, long skip) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file{std::fopen(log, "re"), &std::fclose};
  if (!file || std::fseek(file.get(), skip, SEEK_SET) != 0) return std::nullopt;
  sorvani::bench::GrowingLog lines(file.get());
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    while (const auto line = lines.next_line()) {
      const auto commit = sorvani::bench::parse_commit(line->c_str());
      if (commit && commit->width * commit->height > 0) return commit->at_us;
    }
    usleep(200);
  }
  return std::nullopt;
}

long size_of(const char* file) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(file, missing);
  return missing ? 0 : static_cast<long>(size);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// When a run's first window was mapped and when it was first painted, in milliseconds after
// `began`; nothing where it never was.
struct Shown {
  double mapped_ms;
  double painted_ms;
};

// The first window of each run, seen through the X server: its map, then Damage on the screen.
class X11Watch {
 public:
  X11Watch() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
    // Drawing anywhere on the screen, the first paint of the program's window among it.
    damage_notify_ = xcb_get_extension_data(connection_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    damage_ = xcb_generate_id(connection_);
    xcb_damage_create(connection_, damage_, screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(connection_);
  }
  bool ready() const { return !xcb_connection_has_error(connection_); }
  // Damage so far (the last run's window going) is let go; the next is the new window's.
  void before_start() { forget_damage(); }
  std::optional<Shown> wait(Clock::time_point began) {
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - began).count(); };
    if (!await_event(connection_, XCB_MAP_NOTIFY)) return std::nullopt;
    const double mapped = since();
    forget_damage();
    if (!await_event(connection_, damage_notify_)) return std::nullopt;
    return Shown{mapped, since()};
  }

 private:
  void forget_damage() {
    xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
    xcb_flush(connection_);
  }
  xcb_connection_t* connection_;
  std::uint8_t damage_notify_ = 0;
  xcb_damage_damage_t damage_ = 0;
};

// The first window of each run, seen through the test compositor's log: its first commit with
// something drawn is its map and its paint at once.
class WaylandWatch {
 public:
  explicit WaylandWatch(const char* log) : log_(log) {}
  bool ready() const { return true; }
  void before_start() { skip_ = size_of(log_); }
  std::optional<Shown> wait(Clock::time_point began) {
    const auto committed = first_drawn_commit(log_, skip_);
    if (!committed) return std::nullopt;
    const double after =
        std::chrono::duration<double, std::milli>(std::chrono::microseconds(*committed) - began.time_since_epoch())
            .count();
    return Shown{after, after};
  }

 private:
  const char* log_;
  long skip_ = 0;
};

template <typename Watch>
int watch_runs(Watch& watch, int runs, const std::vector<const char*>& programs) {
  if (!watch.ready()) return 1;
  std::vector<std::vector<double>> mapped_ms(programs.size()), painted_ms(programs.size());
  const auto scratch = std::filesystem::temp_directory_path() / ("sorvani-startup-" + std::to_string(getpid()));
  for (int run = 0; run < runs; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::filesystem::remove_all(scratch);
      std::filesystem::create_directories(scratch);
      watch.before_start();
      const auto began = Clock::now();
      const pid_t child = start(programs[p], scratch);
      const std::optional<Shown> shown = watch.wait(began);
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      if (!shown) {
        std::fprintf(stderr, "%s mapped or painted no window\n", programs[p]);
        return 1;
      }
      mapped_ms[p].push_back(shown->mapped_ms);
      painted_ms[p].push_back(shown->painted_ms);
    }
  }
  std::filesystem::remove_all(scratch);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("%s over %d runs: mapped, median %.1f ms (least %.1f); painted, median %.1f ms (least %.1f)\n",
                programs[p], runs, median(mapped_ms[p]), *std::min_element(mapped_ms[p].begin(), mapped_ms[p].end()),
                median(painted_ms[p]), *std::min_element(painted_ms[p].begin(), painted_ms[p].end()));
  }
  if (programs.size() == 2) {
    std::printf("B / A, medians: mapped %.3f, painted %.3f\n", median(mapped_ms[1]) / median(mapped_ms[0]),
                median(painted_ms[1]) / median(painted_ms[0]));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM [PROGRAM_B]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::vector<const char*> programs(argv + 2, argv + argc);
  if (const char* log = std::getenv("SORVANI_COMPOSITOR_LOG")) {
    WaylandWatch watch(log);
    return watch_runs(watch, runs, programs);
  }
  X11Watch watch;
  return watch_runs(watch, runs, programs);
}

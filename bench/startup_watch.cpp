// Start-up as the trainee meets it: the time from starting the program to its first window
// mapped on the X server, and to its first paint there, for one program or two taken in turns (an A/B run, so that the
// machine's own drift falls on both alike). Each run starts in a fresh working folder. Run on an
// X server with no window manager, which would add its own time:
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
#include <vector>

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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM [PROGRAM_B]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::vector<const char*> programs(argv + 2, argv + argc);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  // Drawing anywhere on the screen, the first paint of the program's window among it.
  const std::uint8_t damage_notify =
      xcb_get_extension_data(connection, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
  std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
  const xcb_damage_damage_t damage = xcb_generate_id(connection);
  xcb_damage_create(connection, damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  xcb_flush(connection);

  std::vector<std::vector<double>> mapped_ms(programs.size()), painted_ms(programs.size());
  const auto scratch = std::filesystem::temp_directory_path() / ("sorvani-startup-" + std::to_string(getpid()));
  for (int run = 0; run < runs; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::filesystem::remove_all(scratch);
      std::filesystem::create_directories(scratch);
      // Damage so far (the last run's window going) is let go; the next is the new window's.
      xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
      xcb_flush(connection);
      const auto began = Clock::now();
      const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - began).count(); };
      const pid_t child = start(programs[p], scratch);
      const bool mapped = await_event(connection, XCB_MAP_NOTIFY);
      mapped_ms[p].push_back(since());
      xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
      xcb_flush(connection);
      const bool painted = mapped && await_event(connection, damage_notify);
      painted_ms[p].push_back(since());
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      if (!painted) {
        std::fprintf(stderr, "%s mapped or painted no window\n", programs[p]);
        return 1;
      }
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
}

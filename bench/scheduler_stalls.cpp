// How often this machine itself keeps a thread from running: on each processor, a thread of the
// highest real-time priority the user may take sleeps a millisecond at a time and notes every
// wake more than 1.5 ms late. Nothing else the program does can be faster than this; on a virtual
// machine the host's own scheduling shows here.
//   sorvani_scheduler_stalls [SECONDS]
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Stalls {
  int count = 0;
  double worst_ms = 0;
};

Stalls watch(int processor, Clock::duration length) {
  cpu_set_t only{};
  CPU_ZERO(&only);
  CPU_SET(processor, &only);
  pthread_setaffinity_np(pthread_self(), sizeof only, &only);
  const sched_param raised{.sched_priority = sched_get_priority_max(SCHED_FIFO)};
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised);
  Stalls stalls;
  const auto end = Clock::now() + length;
  while (Clock::now() < end) {
    const auto asleep = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double late_ms = std::chrono::duration<double, std::milli>(Clock::now() - asleep).count() - 1;
    if (late_ms > 1.5) ++stalls.count;
    stalls.worst_ms = std::max(stalls.worst_ms, late_ms);
  }
  return stalls;
}

}  // namespace

int main(int argc, char* argv[]) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<Stalls> found(static_cast<std::size_t>(processors));
  std::vector<std::thread> watchers;
  for (int p = 0; p < processors; ++p) {
    watchers.emplace_back([&, p] {
      found[static_cast<std::size_t>(p)] =
          watch(p, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    });
  }
  for (auto& watcher : watchers) watcher.join();
  std::printf("machine stalls over %.0f s (wakes more than 1.5 ms late, real-time priority):", seconds);
  for (int p = 0; p < processors; ++p) {
    std::printf("  cpu%d %d, worst %.2f ms", p, found[static_cast<std::size_t>(p)].count,
                found[static_cast<std::size_t>(p)].worst_ms);
  }
  std::printf("\n");
  return 0;
}

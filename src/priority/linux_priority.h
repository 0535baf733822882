#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "drill/practice_priority.h"

namespace sorvani {

// Linux's scheduling classes, by their values in its system interface (SCHED_OTHER ...), so that
// the logic builds and is tested on every platform.
enum class SchedulingClass : int { other = 0, fifo = 1, round_robin = 2, batch = 3, idle = 5, deadline = 6 };

// How a thread is scheduled: what a practice records before it lifts the thread, and puts back
// afterwards.
struct ThreadScheduling {
  SchedulingClass policy = SchedulingClass::other;
  int priority = 0;  // the real-time priority; 0 outside the real-time classes
  int nice = 0;
  bool reset_on_fork = false;

  // Ahead of every thread of the default classes: FIFO, round robin or deadline.
  bool realtime() const;
  bool operator==(const ThreadScheduling&) const = default;
};

// A resource limit as the system keeps it, soft and hard.
struct ResourceLimit {
  static constexpr std::uint64_t unlimited = ~std::uint64_t{0};
  std::uint64_t soft = unlimited;
  std::uint64_t hard = unlimited;
  bool operator==(const ResourceLimit&) const = default;
};

// The process's limits on real time: how long a real-time thread may run without blocking, in
// microseconds (RLIMIT_RTTIME), and the highest real-time priority the user may take
// (RLIMIT_RTPRIO).
struct RealtimeLimits {
  ResourceLimit run_time;
  ResourceLimit priority;
  bool operator==(const RealtimeLimits&) const = default;
};

// Whether the program holds its bound on real-time time while it sets the limits. Held, a watched
// thread that runs past the soft limit is stepped down, and the soft limit, which the kernel then
// raises by a second, is put back; let go, a SIGXCPU takes its default action, as without the
// program.
enum class RealtimeBound { held, let_go };

// What the desktop's RealtimeKit grants, as it says: the highest real-time priority, how long
// a real-time thread may run without blocking before it must have been stopped, and the lowest
// nice value it gives a thread it makes no real-time thread.
struct RealtimeKitLimits {
  int most_priority = 0;
  std::chrono::microseconds longest_run{0};
  int least_nice = 0;
};

// What Linux offers a thread to run ahead of others, as system calls; each answers 0 or the
// errno of its failure. Threads are named by their kernel thread ids.
struct LinuxSchedulerCalls {
  // The calling thread's id; a thread known by it forgets its watch (below) when it ends.
  std::function<int()> current_thread;
  std::function<int(int thread, ThreadScheduling& scheduling)> scheduling_of;
  // Leaves alone a thread id that no longer names a thread of the program.
  std::function<int(int thread, const ThreadScheduling& scheduling)> set_scheduling;
  std::function<int(RealtimeLimits& limits)> realtime_limits;
  // Sets both limits (a soft limit above the hard one is refused, as by the kernel); where the
  // process may not raise a hard limit again, keeps the hard limit it has and sets the soft one
  // as near as it may. `bound` says what a thread that runs past the soft limit meets (above).
  std::function<int(const RealtimeLimits& limits, RealtimeBound bound)> set_realtime_limits;
  // The round-robin real-time class at `priority`, set directly, with the reset-on-fork flag, as
  // RealtimeKit sets it: a thread the lifted thread starts (Qt starts some of its own) is then
  // not real time, where no watch and no put-back would reach it. An ordinary user cannot clear
  // the flag again; on a thread of the default class at a nice value of 0 it changes nothing.
  std::function<int(int thread, int priority)> round_robin;
  // RealtimeKit's limits, or nothing where it does not answer. RealtimeKit is asked where it
  // speaks to the program: through the desktop portal's Realtime interface, where that answers,
  // else on the system bus.
  std::function<std::optional<RealtimeKitLimits>()> realtime_kit_limits;
  // Real time asked of RealtimeKit; waits for its answer, however long that takes.
  std::function<int(int thread, int priority)> realtime_kit;
  // A lower nice value asked of RealtimeKit (its MakeThreadHighPriority), for a thread it makes
  // no real-time thread; waits for its answer, however long that takes.
  std::function<int(int thread, int nice)> realtime_kit_nice;
  // A real-time thread watched is stepped down to the default class each time a thread runs
  // past the bound's soft limit, before the kernel would end the program at the hard one; it stays
  // watched, for a grant that comes after a step down. There is room to watch the worker and the
  // UI thread; false where there is none. A thread's watch ends when it is forgotten, or when the
  // thread ends.
  std::function<bool(int thread)> watch_realtime;
  std::function<void(int thread)> forget_realtime;
  std::function<int(int thread, int nice)> set_nice;
  // The lowest nice value the user may take (from RLIMIT_NICE).
  std::function<int()> lowest_nice;
  // Runs `work` on a thread of its own, not waited for: asking RealtimeKit waits on the system bus.
  std::function<void(std::function<void()> work)> in_background;
};

// On Linux each of the two threads climbs as far as it is granted: the round-robin real-time class
// at a modest priority where the user may have one, else the same from RealtimeKit, as audio
// servers ask for it, asked in the background so that the practice never waits on the bus, with a
// lower nice value meanwhile, as far as RLIMIT_NICE lets the user go, and where nothing more is
// granted a lower nice value from RealtimeKit, as PipeWire asks for one. Real time is taken only
// with the bound on real-time time in place, only where the hard limit found can guard it (at least
// least_realtime_run, which leaves the kernel room to warn before it kills), and only where neither
// thread is in a real-time class already by the user's choice (the bound would hold for it too).
// The bound is a soft limit, at which a thread is stepped down; the hard limit, which a process
// without CAP_SYS_RESOURCE can never raise again, is lowered only for RealtimeKit, which grants
// nothing without it. Everything taken is put back exactly at the end: each thread's class,
// priority and nice value (keeping the reset-on-fork flag RealtimeKit set, which only a privileged
// thread may drop), and the limits, once no answer of RealtimeKit's is outstanding (a soft limit
// found above the hard one, as the kernel leaves it after a SIGXCPU, comes back at the hard one:
// the kernel refuses more, and the hard limit comes first either way). A grant that comes after the
// practice is undone when it comes.
class LinuxPracticePriority final : public PracticePriority {
 public:
  // Below the real-time priorities desktop compositors and audio servers take, above every
  // thread of the default class.
  static constexpr int realtime_priority = 5;
  // Where nothing real-time is granted: as far as the user may go, down to this.
  static constexpr int raised_nice = -10;
  // A real-time thread of the program that runs this long without blocking has gone wrong, or is
  // painting something huge; RealtimeKit may ask for less.
  static constexpr std::chrono::microseconds longest_realtime_run{200'000};
  // At the bound's soft limit a real-time thread that has not blocked is stepped down: this, or
  // half the hard limit if less.
  static constexpr std::chrono::microseconds realtime_soft_limit{100'000};
  // The least hard limit under which a thread is made real time, the program's own or the one
  // RealtimeKit asks for: a practice's longest run without blocking (a paint of the whole window)
  // with room to spare. Below it a thread would be stepped down, or the program ended, in an
  // ordinary practice.
  static constexpr std::chrono::microseconds least_realtime_run{50'000};
  // The least room between the soft limit and the hard one. The kernel checks RLIMIT_RTTIME once
  // a tick (every 1 to 10 ms, by its HZ), the hard limit first (check_thread_timers), and counts
  // a thread's real-time run in whole ticks: the SIGXCPU at the soft limit steps a thread down
  // before the SIGKILL at the hard one only where two ticks or more lie between them.
  static constexpr std::chrono::microseconds least_room_before_the_kill{20'000};
  static_assert(least_realtime_run / 2 >= least_room_before_the_kill,
                "the soft limit, at most half the hard one, leaves the room the kernel needs");

  // Made on the UI thread, which it lifts with the worker.
  explicit LinuxPracticePriority(LinuxSchedulerCalls calls);
  ~LinuxPracticePriority() override;

  void raise() override;
  void restore() override;

 private:
  class State;
  std::shared_ptr<State> state_;
};

}  // namespace sorvani

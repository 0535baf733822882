#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "drill/practice_priority.h"

namespace sorvani {

// Linux's scheduling classes, by their values in its system interface (SCHED_OTHER ...), so that
// the logic builds and is tested on every platform.
enum class SchedulingClass : int { other = 0, fifo = 1, round_robin = 2, batch = 3, idle = 5 };

// How a thread is scheduled: what a practice records before it lifts the thread, and puts back
// afterwards.
struct ThreadScheduling {
  SchedulingClass policy = SchedulingClass::other;
  int priority = 0;  // the real-time priority; 0 outside the real-time classes
  int nice = 0;
  bool reset_on_fork = false;

  bool realtime() const;
  bool operator==(const ThreadScheduling&) const = default;
};

// What the desktop's RealtimeKit grants, as it says: the highest real-time priority, and how long
// a real-time thread may run without blocking before it must have been stopped.
struct RealtimeKitLimits {
  int most_priority = 0;
  std::chrono::microseconds longest_run{0};
};

// What Linux offers a thread to run ahead of others, as system calls; each answers 0 or the
// errno of its failure. Threads are named by their kernel thread ids.
struct LinuxSchedulerCalls {
  std::function<int()> current_thread;
  std::function<int(int thread, ThreadScheduling& scheduling)> scheduling_of;
  std::function<int(int thread, const ThreadScheduling& scheduling)> set_scheduling;
  // Bounds how long a real-time thread of the program may run without blocking to at most
  // `longest`, so that neither a fault nor a long paint can freeze the desktop; real time is
  // asked for only once this holds.
  std::function<int(std::chrono::microseconds longest)> bound_realtime_time;
  // The highest real-time priority the user may take (RLIMIT_RTPRIO); 0 where only a capability
  // could grant one.
  std::function<int()> realtime_priority_limit;
  // The round-robin real-time class at `priority`, set directly.
  std::function<int(int thread, int priority)> round_robin;
  // RealtimeKit's limits, or nothing where it does not answer.
  std::function<std::optional<RealtimeKitLimits>()> realtime_kit_limits;
  // Real time asked of RealtimeKit; ETIMEDOUT where it did not answer in time, and may still
  // grant it later.
  std::function<int(int thread, int priority)> realtime_kit;
  // A real-time thread watched is stepped down to the default class the moment it runs past
  // the bound's soft limit, before the kernel would end the program at the hard one.
  std::function<void(int thread)> watch_realtime;
  std::function<void(int thread)> forget_realtime;
  std::function<int(int thread, int nice)> set_nice;
  // The lowest nice value the user may take (from RLIMIT_NICE).
  std::function<int()> lowest_nice;
  // Runs `work` on a thread of its own: asking RealtimeKit waits on the system bus.
  std::function<std::future<void>(std::function<void()> work)> in_background;
};

// On Linux each of the two threads climbs as far as it is granted: the round-robin real-time
// class at a modest priority where the user may have one, else the same from RealtimeKit, as
// audio servers ask for it, asked in the background so that the practice never waits on the bus,
// with a lower nice value meanwhile and where nothing more is granted. A thread already real time
// is left as it is. At the end each thread lifted is put back to the class, priority and nice value
// it had before, which is never real time; it keeps the reset-on-fork flag RealtimeKit set, which
// only a privileged thread may drop.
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

  // Made on the UI thread, which it lifts with the worker.
  explicit LinuxPracticePriority(LinuxSchedulerCalls calls);
  ~LinuxPracticePriority() override;

  void raise() override;
  void restore() override;

 private:
  struct Raised {
    int thread = 0;
    ThreadScheduling before;
    bool changed = false;
    // Asked of RealtimeKit, which may still grant it after it stopped waiting for the answer.
    bool asked_kit = false;
    bool kit_may_grant_late = false;
  };
  std::optional<Raised> raise_thread(int thread, bool realtime_allowed);
  void ask_realtime_kit();
  void lower_nice(Raised& raised);

  LinuxSchedulerCalls calls_;
  int ui_thread_;
  std::array<std::optional<Raised>, 2> raised_{};
  std::future<void> asking_;
  // Asked once a run, on the first practice that needs RealtimeKit.
  std::optional<std::optional<RealtimeKitLimits>> kit_limits_;
};

}  // namespace sorvani

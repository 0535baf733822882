#pragma once

#include <array>
#include <functional>

#include "drill/practice_priority.h"

namespace sorvani {

// What Linux offers a thread to run ahead of others, as system calls; each answers 0 or the
// errno of its failure. Threads are named by their kernel thread ids.
struct LinuxSchedulerCalls {
  std::function<int()> current_thread;
  // Bounds how long a real-time thread of the program may run without blocking, and steps such
  // a thread down to the default class when the bound's soft limit signals, so that neither a
  // fault nor a long paint can freeze the desktop; real time is asked for only once this holds.
  std::function<int()> bound_realtime_time;
  // The highest real-time priority the user may take (RLIMIT_RTPRIO); 0 where only a capability
  // could grant one.
  std::function<int()> realtime_priority_limit;
  // The round-robin real-time class at `priority`, set directly.
  std::function<int(int thread, int priority)> round_robin;
  // The same asked of the desktop's RealtimeKit service.
  std::function<int(int thread, int priority)> realtime_kit;
  // Back to the default class.
  std::function<int(int thread)> default_class;
  std::function<int(int thread, int& nice)> nice_of;
  std::function<int(int thread, int nice)> set_nice;
  // The lowest nice value the user may take (from RLIMIT_NICE).
  std::function<int()> lowest_nice;
};

// On Linux each of the two threads climbs as far as it is granted: the round-robin real-time
// class at a modest priority where the user may have one, else the same from RealtimeKit, as
// audio servers ask for it, else a lower nice value. Each thread is put back from where it got.
class LinuxPracticePriority final : public PracticePriority {
 public:
  // Below the real-time priorities desktop compositors and audio servers take, above every
  // thread of the default class.
  static constexpr int realtime_priority = 5;
  // Where nothing real-time is granted: as far as the user may go, down to this.
  static constexpr int raised_nice = -10;

  // Made on the UI thread, which it lifts with the worker.
  explicit LinuxPracticePriority(LinuxSchedulerCalls calls);

  void raise() override;
  void restore() override;

 private:
  enum class Grant { none, realtime, nice };
  struct Raised {
    int thread = 0;
    Grant grant = Grant::none;
    int old_nice = 0;
  };
  Raised raise_thread(int thread, bool realtime_allowed);
  void restore_thread(const Raised& raised);

  LinuxSchedulerCalls calls_;
  int ui_thread_;
  std::array<Raised, 2> raised_{};
};

}  // namespace sorvani

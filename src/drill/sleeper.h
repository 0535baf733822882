#pragma once

#include <condition_variable>
#include <mutex>

#include "drill/frame_grid.h"
#include "drill/recent_delays.h"

namespace sorvani {

// The practice's clock and waits. Tests replace it with a fake clock.
class Sleeper {
 public:
  using TimePoint = SteadyClock::time_point;

  virtual ~Sleeper() = default;
  virtual TimePoint now() const { return SteadyClock::now(); }
  // Waits until `deadline`, returning at once when it has passed; false when the wait was cut
  // short because the program is closing.
  virtual bool sleep_until(TimePoint deadline) = 0;
  // Ends the current wait and makes every later one fail at once: the program is closing.
  virtual void interrupt() = 0;
};

// The system's calls that raise and restore the resolution of its timer, in milliseconds; each
// answers 0 on success. Windows ends timed waits on its timer's tick, 15.6 ms unless a program
// asks for less, so a 100 ms wait could last up to 116 ms. Elsewhere timers are fine already and
// these do nothing.
struct TimerResolutionCalls {
  unsigned (*raise)(unsigned milliseconds);
  unsigned (*restore)(unsigned milliseconds);
};
TimerResolutionCalls system_timer_resolution();

// Holds the timer at 1 ms resolution for as long as it exists.
class FineTimerResolution {
 public:
  explicit FineTimerResolution(TimerResolutionCalls calls);
  ~FineTimerResolution();
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;

 private:
  TimerResolutionCalls calls_;
  bool raised_;
};

// Waits on a condition variable so that closing the main window wakes the worker at once, with
// the system's timer held fine enough that each wait ends on time. Each wait is aimed early by
// how late the system has been waking the thread, and never ends before its time.
class InterruptibleSleeper final : public Sleeper {
 public:
  explicit InterruptibleSleeper(TimerResolutionCalls timer = system_timer_resolution());
  bool sleep_until(TimePoint deadline) override;
  void interrupt() override;

 private:
  FineTimerResolution resolution_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool interrupted_ = false;
  // How late the system has been waking this thread.
  RecentDelays lateness_;
};

}  // namespace sorvani

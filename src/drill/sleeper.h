#pragma once

#include <condition_variable>
#include <mutex>

namespace sorvani {

// The practice's waits. Tests replace it with a fake clock.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits `seconds`; false when the wait cannot be made (negative or not a finite number) or
  // was cut short because the program is closing.
  virtual bool sleep(double seconds) = 0;
  // Ends the current wait and makes every later one fail at once: the program is closing.
  virtual void interrupt() = 0;
};

// Waits on a condition variable so that closing the main window wakes the worker at once.
class InterruptibleSleeper final : public Sleeper {
 public:
  bool sleep(double seconds) override;
  void interrupt() override;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

}  // namespace sorvani

#pragma once

#include <functional>

#include "drill/practice_priority.h"

namespace sorvani {

// What Windows offers the two threads, as system calls.
struct WindowsThreadCalls {
  // Has the Multimedia Class Scheduler Service schedule the calling thread as a task of a
  // multimedia class; answers the task's handle, or null where it is refused.
  std::function<void*()> join_multimedia_class;
  std::function<void(void* task)> leave_multimedia_class;
  // The UI thread's priority within its process's class (THREAD_PRIORITY_…), and setting it;
  // false where that fails.
  std::function<bool(int& priority)> ui_priority;
  std::function<bool(int priority)> set_ui_priority;
};

// On Windows the worker joins the multimedia class scheduler, which lifts a thread into the
// real-time range while keeping a share of every period for the rest of the system, and the UI
// thread runs at the highest priority of the process's own class. The process's class is never
// touched: the real-time class could starve the system itself.
class WindowsPracticePriority final : public PracticePriority {
 public:
  // THREAD_PRIORITY_HIGHEST: two levels above normal, still inside the process's class.
  static constexpr int raised_ui_priority = 2;

  explicit WindowsPracticePriority(WindowsThreadCalls calls) : calls_(std::move(calls)) {}

  void raise() override;
  void restore() override;

 private:
  WindowsThreadCalls calls_;
  void* worker_task_ = nullptr;
  bool ui_raised_ = false;
  int old_ui_priority_ = 0;
};

}  // namespace sorvani

#include "priority/linux_priority.h"

#include <algorithm>

namespace sorvani {

LinuxPracticePriority::LinuxPracticePriority(LinuxSchedulerCalls calls)
    : calls_(std::move(calls)), ui_thread_(calls_.current_thread()) {}

void LinuxPracticePriority::raise() {
  // Bounded again for every practice: the kernel moves the soft limit on by a second each time
  // it signals.
  const bool realtime_allowed = calls_.bound_realtime_time() == 0;
  raised_ = {raise_thread(calls_.current_thread(), realtime_allowed), raise_thread(ui_thread_, realtime_allowed)};
}

void LinuxPracticePriority::restore() {
  for (Raised& raised : raised_) {
    restore_thread(raised);
    raised = {};
  }
}

LinuxPracticePriority::Raised LinuxPracticePriority::raise_thread(int thread, bool realtime_allowed) {
  if (realtime_allowed) {
    const int limit = calls_.realtime_priority_limit();
    // A limit below the priority asked for grants that much and no more.
    const int priority = limit > 0 ? std::min(limit, realtime_priority) : realtime_priority;
    if (calls_.round_robin(thread, priority) == 0 || calls_.realtime_kit(thread, priority) == 0) {
      return {.thread = thread, .grant = Grant::realtime};
    }
  }
  int nice = 0;
  if (calls_.nice_of(thread, nice) != 0) return {};
  const int target = std::max(raised_nice, calls_.lowest_nice());
  if (target >= nice || calls_.set_nice(thread, target) != 0) return {};
  return {.thread = thread, .grant = Grant::nice, .old_nice = nice};
}

void LinuxPracticePriority::restore_thread(const Raised& raised) {
  switch (raised.grant) {
    case Grant::realtime:
      calls_.default_class(raised.thread);
      break;
    case Grant::nice:
      calls_.set_nice(raised.thread, raised.old_nice);
      break;
    case Grant::none:
      break;
  }
}

}  // namespace sorvani

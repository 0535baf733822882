/*
 * Raises both threads and records what took effect, so that restoring undoes only that and may be
 * repeated.
 */
#include "priority/windows_priority.h"

namespace sorvani {

void WindowsPracticePriority::raise() {
  worker_task_ = calls_.join_multimedia_class();
  // A UI thread already at 2 or above stays as it is.
  ui_raised_ = calls_.ui_priority(old_ui_priority_) && old_ui_priority_ < raised_ui_priority &&
               calls_.set_ui_priority(raised_ui_priority);
}

void WindowsPracticePriority::restore() {
  if (worker_task_) calls_.leave_multimedia_class(worker_task_);
  if (ui_raised_) calls_.set_ui_priority(old_ui_priority_);
  worker_task_ = nullptr;
  ui_raised_ = false;
}

}  // namespace sorvani

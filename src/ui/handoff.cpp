#include "ui/handoff.h"

namespace sorvani {

void UiHandoff::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Queued, so that the task runs on this object's thread; the event carries nothing but the call.
  QMetaObject::invokeMethod(this, &UiHandoff::serve, Qt::QueuedConnection);
}

void UiHandoff::serve() {
  std::deque<std::function<void()>> ready;
  {
    const std::lock_guard lock(mutex_);
    ready.swap(tasks_);
  }
  for (auto& task : ready) task();
}

}  // namespace sorvani

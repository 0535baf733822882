#include "ui/handoff.h"

namespace sorvani {

UiHandoff::UiHandoff(QObject* parent) : QObject(parent) {
  connect(this, &UiHandoff::posted, this, &UiHandoff::serve, Qt::QueuedConnection);
}

UiHandoff::~UiHandoff() {
  // Waits out a post still in progress on another thread; the tasks left are destroyed unrun,
  // which breaks their promises.
  const std::lock_guard lock(mutex_);
  tasks_.clear();
}

void UiHandoff::post(std::function<void()> task) {
  const std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  Q_EMIT posted();
}

std::size_t UiHandoff::waiting() const {
  const std::lock_guard lock(mutex_);
  return tasks_.size();
}

void UiHandoff::serve() {
  // Only the queued connection made on this object's thread calls it.
  Q_ASSERT(QThread::currentThread() == thread());
  std::deque<std::function<void()>> ready;
  {
    const std::lock_guard lock(mutex_);
    ready.swap(tasks_);
  }
  for (auto& task : ready) task();
}

}  // namespace sorvani

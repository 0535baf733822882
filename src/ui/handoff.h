#pragma once

#include <QObject>
#include <QThread>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace sorvani {

// Hands work from other threads to the thread this object lives in (the UI thread). The tasks
// pass through a queue under a std::mutex rather than inside Qt's posted events, so the
// hand-off is ordinary C++ synchronisation that race detectors can follow. A task still queued
// when the object is destroyed is destroyed unrun.
class UiHandoff final : public QObject {
  Q_OBJECT

 public:
  explicit UiHandoff(QObject* parent = nullptr);
  ~UiHandoff() override;

  // Queues `task` to run on this object's thread; returns at once.
  void post(std::function<void()> task);
  // How many tasks are queued and not yet served.
  std::size_t waiting() const;

  // Runs `work` on this object's thread and returns its result; called there, it simply runs.
  // From another thread the caller waits for the result. `work` returns an optional; the result
  // is empty as well when the task was destroyed unrun because the program was ending.
  template <typename Work>
  auto call(Work work) -> decltype(work());

 Q_SIGNALS:
  // Emitted by post(), on the posting thread; a queued connection made here, on this object's
  // thread, carries it to serve(). The connection is made once and checked by the compiler, and
  // the event carries nothing but the call, so the hand-off stays plain C++ synchronisation.
  void posted();

 private:
  // Runs every queued task, in order.
  void serve();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

template <typename Work>
auto UiHandoff::call(Work work) -> decltype(work()) {
  using Result = decltype(work());
  if (QThread::currentThread() == thread()) return work();
  // The queued task alone owns the packaged task: destroyed unrun, it breaks the promise and the
  // wait below ends instead of blocking for ever.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  auto result = task->get_future();
  post([task = std::move(task)] { (*task)(); });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return Result{};
  }
}

}  // namespace sorvani

#pragma once

#include <QObject>
#include <QThread>
#include <future>
#include <memory>
#include <optional>

namespace sorvani {

// Runs `work` on the thread of `context` and returns its result; called there, it simply runs.
// From another thread the caller waits for the result. `work` returns an optional; the result
// is empty as well when the request was dropped unserved because the program was ending.
template <typename Work>
auto call_on_ui(QObject* context, Work work) -> decltype(work()) {
  using Result = decltype(work());
  if (QThread::currentThread() == context->thread()) return work();
  // The request owns the task: dropped unserved, it takes the task along and the wait below
  // ends as broken instead of blocking for ever.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  auto result = task->get_future();
  QMetaObject::invokeMethod(
      context, [task] { (*task)(); }, Qt::QueuedConnection);
  try {
    return result.get();
  } catch (const std::future_error&) {
    return Result{};
  }
}

}  // namespace sorvani

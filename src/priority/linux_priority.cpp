#include "priority/linux_priority.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>

#include "priority/priority_log.h"

namespace sorvani {

namespace {

// Says why a thread was not lifted as asked, with the system's words for `error`.
void say_not_lifted(const QString& how, int error) {
  qCWarning(priority_log).noquote() << how + QStringLiteral("：") + qt_error_string(error);
}

}  // namespace

bool ThreadScheduling::realtime() const {
  return policy == SchedulingClass::fifo || policy == SchedulingClass::round_robin;
}

LinuxPracticePriority::LinuxPracticePriority(LinuxSchedulerCalls calls)
    : calls_(std::move(calls)), ui_thread_(calls_.current_thread()) {}

LinuxPracticePriority::~LinuxPracticePriority() {
  if (asking_.valid()) asking_.wait();
}

void LinuxPracticePriority::raise() {
  Q_ASSERT(!asking_.valid());
  // Bounded again for every practice: the kernel moves the soft limit on by a second each time
  // it signals.
  const bool realtime_allowed = calls_.bound_realtime_time(longest_realtime_run) == 0;
  raised_ = {raise_thread(calls_.current_thread(), realtime_allowed), raise_thread(ui_thread_, realtime_allowed)};
  const bool kit_needed = std::any_of(raised_.begin(), raised_.end(), [](const auto& r) { return r && r->asked_kit; });
  if (kit_needed) asking_ = calls_.in_background([this] { ask_realtime_kit(); });
}

void LinuxPracticePriority::restore() {
  if (asking_.valid()) asking_.wait();
  asking_ = {};
  for (std::optional<Raised>& raised : raised_) {
    if (!raised) continue;
    // A grant RealtimeKit may still make would find the thread watched.
    if (!raised->kit_may_grant_late) calls_.forget_realtime(raised->thread);
    if (raised->changed) calls_.set_scheduling(raised->thread, raised->before);
    raised.reset();
  }
}

std::optional<LinuxPracticePriority::Raised> LinuxPracticePriority::raise_thread(int thread, bool realtime_allowed) {
  Raised raised{.thread = thread, .before = {}};
  if (calls_.scheduling_of(thread, raised.before) != 0) return std::nullopt;
  // Already above every thread of the default class, by the user's choice: left as it is.
  if (raised.before.realtime()) return std::nullopt;
  if (realtime_allowed) {
    const int limit = calls_.realtime_priority_limit();
    // A limit below the priority asked for grants that much and no more.
    const int priority = limit > 0 ? std::min(limit, realtime_priority) : realtime_priority;
    // Watched before it can be real time, so that it is never real time unwatched.
    calls_.watch_realtime(thread);
    if (calls_.round_robin(thread, priority) == 0) {
      raised.changed = true;
      return raised;
    }
    calls_.forget_realtime(thread);
    raised.asked_kit = true;
  }
  // Meanwhile, and where RealtimeKit grants nothing.
  lower_nice(raised);
  return raised;
}

void LinuxPracticePriority::lower_nice(Raised& raised) {
  const int target = std::max(raised_nice, calls_.lowest_nice());
  if (target >= raised.before.nice) return;
  if (const int error = calls_.set_nice(raised.thread, target)) {
    say_not_lifted(QStringLiteral("练习线程的 nice 值未能降到 %1").arg(target), error);
    return;
  }
  raised.changed = true;
}

void LinuxPracticePriority::ask_realtime_kit() {
  if (!kit_limits_) kit_limits_ = calls_.realtime_kit_limits();
  const std::optional<RealtimeKitLimits>& limits = *kit_limits_;
  // RealtimeKit grants real time only to a program whose bound is within its own.
  if (!limits || limits->most_priority < 1 ||
      calls_.bound_realtime_time(std::min(longest_realtime_run, limits->longest_run)) != 0) {
    return;
  }
  const int priority = std::min(realtime_priority, limits->most_priority);
  for (std::optional<Raised>& raised : raised_) {
    if (!raised || !raised->asked_kit) continue;
    calls_.watch_realtime(raised->thread);
    const int answer = calls_.realtime_kit(raised->thread, priority);
    if (answer == 0) {
      raised->changed = true;
      continue;
    }
    raised->kit_may_grant_late = answer == ETIMEDOUT;
    say_not_lifted(QStringLiteral("RealtimeKit 没有给练习线程实时优先级"), answer);
    if (!raised->kit_may_grant_late) {
      calls_.forget_realtime(raised->thread);
      continue;
    }
    // Not answered in time, yet maybe granted meanwhile: back to the class it had, keeping the
    // nice value it has now. A grant that comes later still finds it watched, and the end of the
    // practice puts it back.
    ThreadScheduling now;
    if (calls_.scheduling_of(raised->thread, now) == 0 && now.realtime()) {
      now.policy = raised->before.policy;
      now.priority = raised->before.priority;
      calls_.set_scheduling(raised->thread, now);
    }
    raised->changed = true;
  }
}

}  // namespace sorvani

#include "priority/linux_priority.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include "priority/priority_log.h"

namespace sorvani {

namespace {

using std::chrono::microseconds;

// Says why a thread was not lifted as asked, with the system's words for `error`.
void say_not_lifted(const QString& how, int error) {
  qCWarning(priority_log).noquote() << how + QStringLiteral("：") + qt_error_string(error);
}

// Where there is no free slot to watch a thread, it gets no real time: a real-time thread that
// nobody steps down could run into the hard limit, which ends the program.
void say_no_watch(int thread) {
  qCWarning(priority_log).noquote() << QStringLiteral("线程 %1 无法受监视，不取实时优先级").arg(thread);
}

// Whether RealtimeKit's limits leave a practice real time it can live with.
bool kit_realtime_usable(const RealtimeKitLimits& limits) {
  return limits.most_priority >= 1 && limits.most_priority <= 99 &&
         limits.longest_run >= LinuxPracticePriority::least_realtime_run;
}

// The nice value to ask of RealtimeKit: the practice's, or RealtimeKit's lowest where that is higher.
int kit_nice(const RealtimeKitLimits& limits) {
  return std::max(LinuxPracticePriority::raised_nice, std::clamp(limits.least_nice, -20, 19));
}

}  // namespace

bool ThreadScheduling::realtime() const {
  return policy == SchedulingClass::fifo || policy == SchedulingClass::round_robin ||
         policy == SchedulingClass::deadline;
}

// What a practice and the answers RealtimeKit gives in the background share, behind one lock: the
// threads the running practice lifted, and the bound on real-time time with the limits it
// replaced. Kept alive by each answer still to come.
class LinuxPracticePriority::State : public std::enable_shared_from_this<State> {
 public:
  explicit State(LinuxSchedulerCalls calls) : calls_(std::move(calls)), ui_thread_(calls_.current_thread()) {}

  void raise();
  void restore();
  // Waits a moment for RealtimeKit's outstanding answers, so that the program does not end in
  // the middle of one; a RealtimeKit that never answers does not keep it.
  void wait_briefly_for_answers();

 private:
  // A thread the running practice lifted.
  struct Lift {
    int thread = 0;
    ThreadScheduling before;
    bool changed = false;        // its class or nice value to be put back
    bool made_realtime = false;  // by the practice itself, where the user may have real time
    bool kit_asked = false;      // RealtimeKit is to be asked, or has not answered yet
    bool kit_made_realtime = false;
    // Short of the practice's nice value, which RealtimeKit is to be asked for where it makes
    // the thread no real-time thread, or has not answered yet.
    bool kit_nice_asked = false;
  };

  // Lifts both threads as far as the user may lift them; the practice's number where RealtimeKit
  // is to be asked for more, else 0.
  int lift_threads();
  // The thread as lifted from `before`, how it was found; nothing where it was not found, or is
  // real time already.
  std::optional<Lift> lift(int thread, const std::optional<ThreadScheduling>& before, bool realtime_allowed);
  bool lift_directly(Lift& lift);
  void lower_nice(Lift& lift);
  Lift* running_lift(int thread);
  void ask_realtime_kit(int practice);
  // Asks RealtimeKit for the nice value of each thread of `practice` that is still short of it.
  void ask_kit_for_nice(int practice, const RealtimeKitLimits& limits, std::unique_lock<std::mutex>& lock);
  // RealtimeKit's limits, once it has answered.
  std::optional<RealtimeKitLimits> answered_kit_limits();
  void take_answer(int practice, const Lift& asked, int answer);
  void take_nice_answer(int practice, const Lift& asked, int answer);
  void undo_late_grant(const Lift& asked);
  // The bound on real-time time. Held, its soft limit is in place, which can always be put back;
  // its hard limit is lowered only for RealtimeKit, which asks for it, since a process without
  // privileges can never raise it again. False where it cannot be set.
  bool hold_bound();
  bool bound_hard_within(microseconds longest);
  bool hold_bound_within(microseconds longest);
  void let_go_of_bound();

  const LinuxSchedulerCalls calls_;
  const int ui_thread_;
  std::mutex mutex_;
  std::condition_variable all_answered_;
  int practice_ = 0;  // the number of the running or last practice
  bool running_ = false;
  std::array<std::optional<Lift>, 2> lifts_{};
  bool practice_holds_bound_ = false;
  // Held by a practice that made a thread real time, and by each round of RealtimeKit's answers;
  // the limits found before the first holder are put back when the last lets go.
  int bound_holders_ = 0;
  RealtimeLimits found_;
  microseconds hard_bound_{};
  int rounds_unanswered_ = 0;
  // Kept once RealtimeKit has answered; one that has not (yet) is asked again at the next practice.
  std::optional<RealtimeKitLimits> kit_limits_;
  bool said_hard_limit_too_low_ = false;
};

void LinuxPracticePriority::State::raise() {
  if (const int practice = lift_threads()) {
    calls_.in_background([state = shared_from_this(), practice] { state->ask_realtime_kit(practice); });
  }
}

int LinuxPracticePriority::State::lift_threads() {
  std::lock_guard lock(mutex_);
  Q_ASSERT(!running_);
  running_ = true;
  ++practice_;
  const int worker = calls_.current_thread();
  const auto found = [this](int thread) -> std::optional<ThreadScheduling> {
    ThreadScheduling scheduling;
    if (calls_.scheduling_of(thread, scheduling) != 0) return std::nullopt;
    return scheduling;
  };
  const std::optional<ThreadScheduling> worker_before = found(worker);
  const std::optional<ThreadScheduling> ui_before = found(ui_thread_);
  // A thread already real time by the user's choice is left as it is, and then nothing is made
  // real time: the bound it would need holds for every thread of the program.
  const bool realtime_allowed =
      worker_before && ui_before && !worker_before->realtime() && !ui_before->realtime() && hold_bound();
  practice_holds_bound_ = realtime_allowed;
  lifts_ = {lift(worker, worker_before, realtime_allowed), lift(ui_thread_, ui_before, realtime_allowed)};
  const auto any_lift = [this](bool Lift::*flag) {
    return std::any_of(lifts_.begin(), lifts_.end(), [flag](const std::optional<Lift>& l) { return l && *l.*flag; });
  };
  const bool kit_needed = any_lift(&Lift::kit_asked) || any_lift(&Lift::kit_nice_asked);
  // Nothing real time yet: the limits are put back at once. A round of asking RealtimeKit bounds
  // them again when it asks.
  if (practice_holds_bound_ && !any_lift(&Lift::made_realtime)) {
    practice_holds_bound_ = false;
    let_go_of_bound();
  }
  if (!kit_needed) return 0;
  ++rounds_unanswered_;
  return practice_;
}

std::optional<LinuxPracticePriority::State::Lift> LinuxPracticePriority::State::lift(
    int thread, const std::optional<ThreadScheduling>& before, bool realtime_allowed) {
  if (!before || before->realtime()) return std::nullopt;
  Lift lift{.thread = thread, .before = *before};
  if (realtime_allowed && lift_directly(lift)) return lift;
  // Meanwhile, and where RealtimeKit grants nothing.
  lower_nice(lift);
  return lift;
}

bool LinuxPracticePriority::State::lift_directly(Lift& lift) {
  // Watched before it can be real time, so that it is never real time unwatched.
  if (!calls_.watch_realtime(lift.thread)) {
    say_no_watch(lift.thread);
    return false;
  }
  const std::uint64_t limit = std::min<std::uint64_t>(found_.priority.soft, 99);
  // A limit below the priority asked for grants that much and no more.
  const int priority = limit > 0 ? std::min(static_cast<int>(limit), realtime_priority) : realtime_priority;
  // Bounded by the soft limit, at which it is stepped down; the hard limit stays as it is.
  if (calls_.round_robin(lift.thread, priority) == 0) {
    lift.changed = true;
    lift.made_realtime = true;
    return true;
  }
  calls_.forget_realtime(lift.thread);
  lift.kit_asked = true;
  return false;
}

void LinuxPracticePriority::State::lower_nice(Lift& lift) {
  const int target = std::max(raised_nice, calls_.lowest_nice());
  // Where RLIMIT_NICE lets the user go less far (an ordinary user: not at all), RealtimeKit may.
  lift.kit_nice_asked = target > raised_nice && lift.before.nice > raised_nice;
  if (target >= lift.before.nice) return;
  if (const int error = calls_.set_nice(lift.thread, target)) {
    say_not_lifted(QStringLiteral("练习线程的 nice 值未能降到 %1").arg(target), error);
    return;
  }
  lift.changed = true;
}

void LinuxPracticePriority::State::restore() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  running_ = false;
  for (std::optional<Lift>& lift : lifts_) {
    if (!lift) continue;
    if (lift->changed) calls_.set_scheduling(lift->thread, lift->before);
    // A grant still to come finds the thread watched, and is undone when it comes.
    if (!lift->kit_asked) calls_.forget_realtime(lift->thread);
    lift.reset();
  }
  if (practice_holds_bound_) {
    practice_holds_bound_ = false;
    let_go_of_bound();
  }
}

LinuxPracticePriority::State::Lift* LinuxPracticePriority::State::running_lift(int thread) {
  if (!running_) return nullptr;
  for (std::optional<Lift>& lift : lifts_) {
    if (lift && lift->thread == thread) return &*lift;
  }
  return nullptr;
}

void LinuxPracticePriority::State::ask_realtime_kit(int practice) {
  const std::optional<RealtimeKitLimits> limits = answered_kit_limits();
  std::unique_lock lock(mutex_);
  const bool realtime_wanted =
      std::any_of(lifts_.begin(), lifts_.end(), [](const std::optional<Lift>& lift) { return lift && lift->kit_asked; });
  // RealtimeKit grants real time only to a program whose bound is within its own; the round holds
  // the bound until its last answer, whenever that comes.
  const bool asking = realtime_wanted && limits && kit_realtime_usable(*limits) && practice == practice_ && running_ &&
                      hold_bound_within(std::min(longest_realtime_run, limits->longest_run));
  std::array<Lift, 2> asked{};
  int count = 0;
  for (std::optional<Lift>& lift : lifts_) {
    if (practice != practice_ || !lift || !lift->kit_asked) continue;
    if (asking && calls_.watch_realtime(lift->thread)) {
      asked[count++] = *lift;
      continue;
    }
    if (asking) say_no_watch(lift->thread);
    // Not asked: the thread keeps its nice value, and the practice's end forgets it.
    lift->kit_asked = false;
  }
  const int priority = limits ? std::min(realtime_priority, limits->most_priority) : 0;
  for (int i = 0; i < count; ++i) {
    // Each question waits for the answer before it: one whose practice has ended meanwhile is
    // not asked.
    if (practice != practice_ || !running_) {
      if (!running_lift(asked[i].thread)) calls_.forget_realtime(asked[i].thread);
      continue;
    }
    lock.unlock();
    const int answer = calls_.realtime_kit(asked[i].thread, priority);
    lock.lock();
    take_answer(practice, asked[i], answer);
  }
  if (asking) let_go_of_bound();
  // A thread RealtimeKit makes no real-time thread gets a lower nice value from it, where the
  // user may not take one.
  if (limits) ask_kit_for_nice(practice, *limits, lock);
  --rounds_unanswered_;
  all_answered_.notify_all();
}

void LinuxPracticePriority::State::ask_kit_for_nice(int practice, const RealtimeKitLimits& limits,
                                                    std::unique_lock<std::mutex>& lock) {
  const int nice = kit_nice(limits);
  std::array<Lift, 2> asked{};
  int count = 0;
  for (std::optional<Lift>& lift : lifts_) {
    if (practice != practice_ || !lift || !lift->kit_nice_asked) continue;
    if (lift->kit_made_realtime || nice >= lift->before.nice) {
      lift->kit_nice_asked = false;
      continue;
    }
    asked[count++] = *lift;
  }
  for (int i = 0; i < count; ++i) {
    if (practice != practice_ || !running_) continue;
    lock.unlock();
    const int answer = calls_.realtime_kit_nice(asked[i].thread, nice);
    lock.lock();
    take_nice_answer(practice, asked[i], answer);
  }
}

std::optional<RealtimeKitLimits> LinuxPracticePriority::State::answered_kit_limits() {
  {
    std::lock_guard lock(mutex_);
    if (kit_limits_) return kit_limits_;
  }
  const std::optional<RealtimeKitLimits> answered = calls_.realtime_kit_limits();
  if (!answered) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!kit_limits_) {
    kit_limits_ = answered;
    if (!kit_realtime_usable(*answered)) {
      qCWarning(priority_log).noquote()
          << QStringLiteral("RealtimeKit 的限制不合常理（最高实时优先级 %1，最长实时运行 %2 微秒），不向它要实时优先级")
                 .arg(answered->most_priority)
                 .arg(answered->longest_run.count());
    }
  }
  return kit_limits_;
}

void LinuxPracticePriority::State::take_answer(int practice, const Lift& asked, int answer) {
  Lift* still = practice == practice_ ? running_lift(asked.thread) : nullptr;
  if (still) still->kit_asked = false;
  if (answer == 0) {
    // Granted during its practice, or after it where a practice running now lifted the thread:
    // that practice puts it back at its end, and keeps the bound until then.
    if (Lift* now = still ? still : running_lift(asked.thread)) {
      now->changed = true;
      now->kit_made_realtime = true;
      if (!practice_holds_bound_) practice_holds_bound_ = hold_bound();
      return;
    }
    undo_late_grant(asked);
    calls_.forget_realtime(asked.thread);
    return;
  }
  say_not_lifted(QStringLiteral("RealtimeKit 没有给练习线程实时优先级"), answer);
  // A practice running now that lifted the thread forgets it at its own end.
  if (still || !running_lift(asked.thread)) calls_.forget_realtime(asked.thread);
}

void LinuxPracticePriority::State::take_nice_answer(int practice, const Lift& asked, int answer) {
  Lift* still = practice == practice_ ? running_lift(asked.thread) : nullptr;
  if (still) still->kit_nice_asked = false;
  if (answer != 0) {
    say_not_lifted(QStringLiteral("RealtimeKit 没有给练习线程更低的 nice 值"), answer);
    return;
  }
  // Granted during its practice, or after it where a practice running now lifted the thread:
  // that practice puts it back at its end. Granted after every practice: put back now.
  if (Lift* now = still ? still : running_lift(asked.thread)) {
    now->changed = true;
    return;
  }
  calls_.set_nice(asked.thread, asked.before.nice);
}

void LinuxPracticePriority::State::undo_late_grant(const Lift& asked) {
  // Back to the class it had, keeping the nice value it has now.
  ThreadScheduling now;
  if (calls_.scheduling_of(asked.thread, now) != 0 || !now.realtime()) return;
  calls_.set_scheduling(asked.thread, {.policy = asked.before.policy,
                                       .priority = asked.before.priority,
                                       .nice = now.nice,
                                       .reset_on_fork = asked.before.reset_on_fork});
}

void LinuxPracticePriority::State::wait_briefly_for_answers() {
  std::unique_lock lock(mutex_);
  all_answered_.wait_for(lock, std::chrono::seconds(1), [this] { return rounds_unanswered_ == 0; });
}

bool LinuxPracticePriority::State::hold_bound() {
  if (bound_holders_ == 0) {
    if (calls_.realtime_limits(found_) != 0) return false;
    RealtimeLimits bounded = found_;
    // A lower soft limit the user has set stays; a step down comes well before the hard limit.
    bounded.run_time.soft = std::min<std::uint64_t>(
        {found_.run_time.soft, static_cast<std::uint64_t>(realtime_soft_limit.count()), found_.run_time.hard / 2});
    // A hard limit a parent set so low that a paint could run into it, or so near the soft limit
    // that the kernel kills before it warns, cannot guard a real-time thread: none is made.
    if (found_.run_time.hard < static_cast<std::uint64_t>(least_realtime_run.count()) ||
        found_.run_time.hard - bounded.run_time.soft < static_cast<std::uint64_t>(least_room_before_the_kill.count())) {
      if (!said_hard_limit_too_low_) {
        said_hard_limit_too_low_ = true;
        qCWarning(priority_log).noquote()
            << QStringLiteral("实时运行时间的硬上限只有 %1 微秒，护不住实时线程，练习不取实时优先级")
                   .arg(found_.run_time.hard);
      }
      return false;
    }
    if (const int error = calls_.set_realtime_limits(bounded, RealtimeBound::held)) {
      say_not_lifted(QStringLiteral("实时运行时间的上限未能设定"), error);
      return false;
    }
    hard_bound_ = microseconds::max();
  }
  ++bound_holders_;
  return true;
}

bool LinuxPracticePriority::State::bound_hard_within(microseconds longest) {
  Q_ASSERT(bound_holders_ > 0);
  if (longest >= hard_bound_) return true;
  RealtimeLimits bounded = found_;
  // A lower bound the user has set stays.
  bounded.run_time.hard = std::min<std::uint64_t>(found_.run_time.hard, longest.count());
  bounded.run_time.soft = std::min<std::uint64_t>(
      {found_.run_time.soft, static_cast<std::uint64_t>(realtime_soft_limit.count()), bounded.run_time.hard / 2});
  if (const int error = calls_.set_realtime_limits(bounded, RealtimeBound::held)) {
    say_not_lifted(QStringLiteral("实时运行时间的上限未能设定"), error);
    return false;
  }
  hard_bound_ = longest;
  return true;
}

bool LinuxPracticePriority::State::hold_bound_within(microseconds longest) {
  if (!hold_bound()) return false;
  if (bound_hard_within(longest)) return true;
  let_go_of_bound();
  return false;
}

void LinuxPracticePriority::State::let_go_of_bound() {
  Q_ASSERT(bound_holders_ > 0);
  if (--bound_holders_ > 0) return;
  // The kernel sets no soft limit above the hard one, as it leaves one after a SIGXCPU; at the
  // hard limit the two act alike, since the kernel checks the hard limit first.
  RealtimeLimits handed_back = found_;
  for (ResourceLimit* limit : {&handed_back.run_time, &handed_back.priority})
    limit->soft = std::min(limit->soft, limit->hard);
  calls_.set_realtime_limits(handed_back, RealtimeBound::let_go);
}

LinuxPracticePriority::LinuxPracticePriority(LinuxSchedulerCalls calls)
    : state_(std::make_shared<State>(std::move(calls))) {}

LinuxPracticePriority::~LinuxPracticePriority() { state_->wait_briefly_for_answers(); }

void LinuxPracticePriority::raise() { state_->raise(); }

void LinuxPracticePriority::restore() { state_->restore(); }

}  // namespace sorvani

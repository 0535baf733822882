// The practice priority on Linux: the scheduler's system calls, the bound on real-time time with
// its step down, and RealtimeKit over the system bus.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <optional>

#include "priority/linux_priority.h"
#include "priority/platform_priority.h"

namespace sorvani {

namespace {

// At the bound's soft limit a real-time thread that has not blocked is stepped down; at the hard
// one the kernel would end the program. The soft limit is this, or half the hard one if less.
constexpr rlim_t realtime_soft_limit_us = 100'000;

// The program's threads that are, or may become, real time, for the step down, which runs in a
// signal handler and so may use nothing but lock-free atomics and system calls. A slot holds 0
// when free; a practice watches its worker and its UI thread, no more.
std::array<std::atomic<pid_t>, 2> realtime_threads{};

void watch_realtime(pid_t thread) {
  for (auto& slot : realtime_threads) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, thread) || free == thread) return;
  }
  Q_ASSERT_X(false, "watch_realtime", "more real-time threads than the practice has");
}

void forget_realtime(pid_t thread) {
  for (auto& slot : realtime_threads) {
    pid_t held = thread;
    slot.compare_exchange_strong(held, 0);
  }
}

// SIGXCPU: a real-time thread has run past the soft limit without blocking.
void step_down(int) {
  const int saved = errno;
  for (auto& slot : realtime_threads) {
    if (const pid_t thread = slot.exchange(0)) {
      const sched_param none{};
      // RealtimeKit grants real time with the reset-on-fork flag, which only a privileged thread
      // may drop, so it is kept.
      sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &none);
    }
  }
  errno = saved;
}

int bound_realtime_time(std::chrono::microseconds longest) {
  static const int handled = [] {
    struct sigaction action {};
    action.sa_handler = step_down;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGXCPU, &action, nullptr) == 0 ? 0 : errno;
  }();
  if (handled != 0) return handled;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return errno;
  // A lower bound the user has set stays.
  limit.rlim_max = std::min(limit.rlim_max, static_cast<rlim_t>(longest.count()));
  limit.rlim_cur = std::min(realtime_soft_limit_us, limit.rlim_max / 2);
  return setrlimit(RLIMIT_RTTIME, &limit) == 0 ? 0 : errno;
}

int realtime_priority_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
}

static_assert(SCHED_OTHER == static_cast<int>(SchedulingClass::other) &&
              SCHED_FIFO == static_cast<int>(SchedulingClass::fifo) &&
              SCHED_RR == static_cast<int>(SchedulingClass::round_robin) &&
              SCHED_BATCH == static_cast<int>(SchedulingClass::batch) &&
              SCHED_IDLE == static_cast<int>(SchedulingClass::idle));

int scheduling_of(pid_t thread, ThreadScheduling& scheduling) {
  const int policy = sched_getscheduler(thread);
  sched_param parameters{};
  if (policy < 0 || sched_getparam(thread, &parameters) != 0) return errno;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (errno != 0) return errno;
  scheduling = {.policy = static_cast<SchedulingClass>(policy & ~SCHED_RESET_ON_FORK),
                .priority = parameters.sched_priority,
                .nice = nice,
                .reset_on_fork = (policy & SCHED_RESET_ON_FORK) != 0};
  return 0;
}

int set_scheduling(pid_t thread, const ThreadScheduling& scheduling) {
  const sched_param parameters{.sched_priority = scheduling.priority};
  const int flags = scheduling.reset_on_fork ? SCHED_RESET_ON_FORK : 0;
  const int policy = static_cast<int>(scheduling.policy);
  int result = sched_setscheduler(thread, policy | flags, &parameters) == 0 ? 0 : errno;
  // Only a privileged thread may drop the reset-on-fork flag that RealtimeKit set: kept then.
  if (result == EPERM && !scheduling.reset_on_fork) {
    result = sched_setscheduler(thread, policy | SCHED_RESET_ON_FORK, &parameters) == 0 ? 0 : errno;
  }
  const int niced = setpriority(PRIO_PROCESS, static_cast<id_t>(thread), scheduling.nice) == 0 ? 0 : errno;
  return result != 0 ? result : niced;
}

int round_robin(pid_t thread, int priority) {
  const sched_param raised{.sched_priority = priority};
  return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &raised) == 0 ? 0 : errno;
}

const QString kit_service = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kit_path = QStringLiteral("/org/freedesktop/RealtimeKit1");
// Answered at once where the service runs.
constexpr int kit_answers_within_ms = 500;

// One property of RealtimeKit's, or nothing.
std::optional<QVariant> kit_property(QDBusConnection& bus, const QString& name) {
  QDBusMessage ask = QDBusMessage::createMethodCall(kit_service, kit_path,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << kit_service << name;
  const QDBusMessage answer = bus.call(ask, QDBus::Block, kit_answers_within_ms);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
  return answer.arguments().front().value<QDBusVariant>().variant();
}

std::optional<RealtimeKitLimits> realtime_kit_limits() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  const auto most = kit_property(bus, QStringLiteral("MaxRealtimePriority"));
  const auto longest = kit_property(bus, QStringLiteral("RTTimeUSecMax"));
  if (!most || !longest) return std::nullopt;
  return RealtimeKitLimits{.most_priority = most->toInt(),
                           .longest_run = std::chrono::microseconds(longest->toLongLong())};
}

// Asks RealtimeKit, the desktop's broker of real time (as audio servers do), over the system bus.
int realtime_kit(pid_t thread, int priority) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return ENOTCONN;
  QDBusMessage make = QDBusMessage::createMethodCall(kit_service, kit_path, kit_service,
                                                     QStringLiteral("MakeThreadRealtime"));
  make << static_cast<quint64>(thread) << static_cast<quint32>(priority);
  const QDBusMessage answer = bus.call(make, QDBus::Block, kit_answers_within_ms);
  if (answer.type() == QDBusMessage::ReplyMessage) return 0;
  return answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ? ETIMEDOUT : EPERM;
}

int set_nice(pid_t thread, int nice) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0 ? 0 : errno;
}

int lowest_nice() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 0;
  // RLIMIT_NICE counts from 1 for nice 19 to 40 for nice -20.
  return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

}  // namespace

std::unique_ptr<PracticePriority> platform_practice_priority() {
  return std::make_unique<LinuxPracticePriority>(LinuxSchedulerCalls{
      .current_thread = [] { return static_cast<int>(gettid()); },
      .scheduling_of = scheduling_of,
      .set_scheduling = set_scheduling,
      .bound_realtime_time = bound_realtime_time,
      .realtime_priority_limit = realtime_priority_limit,
      .round_robin = round_robin,
      .realtime_kit_limits = realtime_kit_limits,
      .realtime_kit = realtime_kit,
      .watch_realtime = watch_realtime,
      .forget_realtime = forget_realtime,
      .set_nice = set_nice,
      .lowest_nice = lowest_nice,
      .in_background = [](std::function<void()> work) { return std::async(std::launch::async, std::move(work)); },
  });
}

}  // namespace sorvani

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
#include <atomic>
#include <cerrno>

#include "priority/linux_priority.h"
#include "priority/platform_priority.h"

namespace sorvani {

namespace {

// A real-time thread of the program that runs this long without blocking has gone wrong, or is
// painting something huge: at the soft limit it is stepped down to the default class; at the
// hard one the kernel would end the program. RealtimeKit asks for a hard limit of at most 200 ms.
constexpr rlim_t realtime_soft_limit_us = 100'000;
constexpr rlim_t realtime_hard_limit_us = 200'000;

// The program's threads in a real-time class, for the step down, which runs in a signal handler
// and so may use nothing but lock-free atomics and system calls. A slot holds 0 when free.
std::array<std::atomic<pid_t>, 2> realtime_threads{};

int default_class(pid_t thread) {
  for (auto& slot : realtime_threads) {
    pid_t held = thread;
    slot.compare_exchange_strong(held, 0);
  }
  const sched_param none{};
  // RealtimeKit grants real time with the reset-on-fork flag, which only a privileged thread may
  // drop, so it is kept.
  return sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &none) == 0 ? 0 : errno;
}

void note_realtime(pid_t thread) {
  for (auto& slot : realtime_threads) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, thread) || free == thread) return;
  }
}

// SIGXCPU: a real-time thread has run past the soft limit without blocking.
void step_down(int) {
  const int saved = errno;
  for (auto& slot : realtime_threads) {
    if (const pid_t thread = slot.exchange(0)) {
      const sched_param none{};
      sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &none);
    }
  }
  errno = saved;
}

int bound_realtime_time() {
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
  limit.rlim_max = std::min(limit.rlim_max, realtime_hard_limit_us);
  limit.rlim_cur = std::min(realtime_soft_limit_us, limit.rlim_max / 2);
  return setrlimit(RLIMIT_RTTIME, &limit) == 0 ? 0 : errno;
}

int realtime_priority_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
}

int round_robin(pid_t thread, int priority) {
  const sched_param raised{.sched_priority = priority};
  if (sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &raised) != 0) return errno;
  note_realtime(thread);
  return 0;
}

// Asks RealtimeKit, the desktop's broker of real time (as audio servers do), over the system bus.
int realtime_kit(pid_t thread, int priority) {
  const QString service = QStringLiteral("org.freedesktop.RealtimeKit1");
  const QString path = QStringLiteral("/org/freedesktop/RealtimeKit1");
  // Answered at once where the service runs; never long enough to hold the practice up.
  constexpr int answer_within_ms = 500;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return ENOTCONN;
  QDBusMessage ask_most = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
  ask_most << service << QStringLiteral("MaxRealtimePriority");
  const QDBusMessage most = bus.call(ask_most, QDBus::Block, answer_within_ms);
  if (most.type() != QDBusMessage::ReplyMessage || most.arguments().isEmpty()) return EPERM;
  const int allowed = most.arguments().front().value<QDBusVariant>().variant().toInt();
  if (allowed < 1) return EPERM;
  QDBusMessage make =
      QDBusMessage::createMethodCall(service, path, service, QStringLiteral("MakeThreadRealtime"));
  make << static_cast<quint64>(thread) << static_cast<quint32>(std::min(priority, allowed));
  if (bus.call(make, QDBus::Block, answer_within_ms).type() != QDBusMessage::ReplyMessage) return EPERM;
  note_realtime(thread);
  return 0;
}

int nice_of(pid_t thread, int& nice) {
  errno = 0;
  nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  return errno;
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
      .bound_realtime_time = bound_realtime_time,
      .realtime_priority_limit = realtime_priority_limit,
      .round_robin = round_robin,
      .realtime_kit = realtime_kit,
      .default_class = default_class,
      .nice_of = nice_of,
      .set_nice = set_nice,
      .lowest_nice = lowest_nice,
  });
}

}  // namespace sorvani

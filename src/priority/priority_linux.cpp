// The practice priority on Linux: the scheduler's system calls, the bound on real-time time with
// its step down, and RealtimeKit over the system bus.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

#include "priority/linux_priority.h"
#include "priority/platform_priority.h"

namespace sorvani {

namespace {

// The program's threads that are, or may become, real time, for the step down, which runs in a
// signal handler and so may use nothing but lock-free atomics and system calls. A slot holds 0
// when free; a practice watches its worker and its UI thread, no more.
std::array<std::atomic<pid_t>, 2> realtime_threads{};

void forget_realtime(pid_t thread) {
  for (auto& slot : realtime_threads) {
    pid_t held = thread;
    slot.compare_exchange_strong(held, 0);
  }
}

// Frees the watch of the thread it belongs to when that thread ends, before the kernel can give
// its id to another thread, which the step down would then act on.
struct ForgottenAtThreadEnd {
  ~ForgottenAtThreadEnd() { forget_realtime(gettid()); }
};

// The calling thread's id; from now on its watch, if it is watched, ends with it.
int current_thread() {
  thread_local ForgottenAtThreadEnd at_end;
  static_cast<void>(&at_end);
  return static_cast<int>(gettid());
}

bool watch_realtime(pid_t thread) {
  for (auto& slot : realtime_threads) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, thread) || free == thread) return true;
  }
  return false;
}

// The soft limit of the bound on real-time time while the program holds it, else 0. Set before
// the limits are bounded and cleared before they are handed back, so that the step down never
// puts a bound back over limits handed back.
std::atomic<rlim_t> bound_soft_limit{0};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

// The soft CPU-time limit (`ulimit -t`) as it was when the bound was last set. The kernel raises
// it a second each time it sends that limit's SIGXCPU, below the hard limit; at the hard limit it
// leaves it, with the process's CPU time past it.
std::atomic<rlim_t> cpu_limit_when_bound{RLIM_INFINITY};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

// Whether the CPU-time limit, not the bound, sent the SIGXCPU.
bool cpu_time_limit_reached() {
  rlimit limit{};
  timespec used{};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return false;
  if (limit.rlim_cur != cpu_limit_when_bound.load()) return true;
  return limit.rlim_cur != RLIM_INFINITY && clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 &&
         static_cast<rlim_t>(used.tv_sec) >= limit.rlim_cur;
}

// What SIGXCPU did before the program's handler took it, as a parent left it (ignored, as under
// `env --ignore-signal=XCPU`) or as a library of the program set it. Written once, as the handler
// is put in place, and only read after.
struct sigaction cpu_limit_found_as {};

// A SIGXCPU that is not the bound's, handled as it was found, as POSIX programs chain the signals
// they share: ignored stays ignored, another handler is called, the default action is carried
// out once this handler returns.
void act_as_found(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& found = cpu_limit_found_as;
  if (found.sa_handler == SIG_IGN) return;
  if (found.sa_handler == SIG_DFL) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  } else if (found.sa_flags & SA_SIGINFO) {
    found.sa_sigaction(signal_number, info, context);
  } else {
    found.sa_handler(signal_number);
  }
}

// Steps the thread down to the default class if it is real time, keeping the reset-on-fork flag
// as the thread has it: only a privileged thread may drop it.
void step_down(pid_t thread) {
  const int policy = sched_getscheduler(thread);
  if (policy < 0) return;
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base != SCHED_FIFO && base != SCHED_RR) return;
  const sched_param none{};
  sched_setscheduler(thread, SCHED_OTHER | (policy & SCHED_RESET_ON_FORK), &none);
}

// SIGXCPU. From the kernel, for the program's bound while it holds one: a real-time thread has run
// past the soft limit without blocking. Every watched thread that is real time is stepped down, and
// stays watched; the soft limit, which the kernel has just raised by a second (above a hard limit
// the program lowered), is put back, so that the next thread made real time is stepped down too.
// Any other SIGXCPU (one sent by anyone, that of a CPU-time limit, or that of a bound of the user's
// own while the program holds none) is handled as it was before the program took the signal.
void on_cpu_limit(int signal_number, siginfo_t* info, void* context) {
  const int saved = errno;
  const rlim_t soft = bound_soft_limit.load();
  if (soft == 0 || info->si_code != SI_KERNEL || cpu_time_limit_reached()) {
    act_as_found(signal_number, info, context);
  } else {
    for (auto& slot : realtime_threads) {
      if (const pid_t thread = slot.load()) step_down(thread);
    }
    rlimit now{};
    if (getrlimit(RLIMIT_RTTIME, &now) == 0) {
      now.rlim_cur = std::min(soft, now.rlim_max);
      setrlimit(RLIMIT_RTTIME, &now);
    }
  }
  errno = saved;
}

std::uint64_t from_system(rlim_t value) { return value == RLIM_INFINITY ? ResourceLimit::unlimited : value; }
rlim_t to_system(std::uint64_t value) { return value == ResourceLimit::unlimited ? RLIM_INFINITY : value; }

int read_limit(int resource, ResourceLimit& limit) {
  rlimit system{};
  if (getrlimit(resource, &system) != 0) return errno;
  limit = {.soft = from_system(system.rlim_cur), .hard = from_system(system.rlim_max)};
  return 0;
}

// Sets `limit`; where the process may not raise the hard limit again, keeps the hard limit it has
// and the soft one as near as that allows.
int set_limit(int resource, const ResourceLimit& limit) {
  rlimit system{.rlim_cur = to_system(limit.soft), .rlim_max = to_system(limit.hard)};
  if (setrlimit(resource, &system) == 0) return 0;
  if (errno != EPERM || getrlimit(resource, &system) != 0) return errno;
  system.rlim_cur = std::min(to_system(limit.soft), system.rlim_max);
  return setrlimit(resource, &system) == 0 ? 0 : errno;
}

int realtime_limits(RealtimeLimits& limits) {
  if (const int error = read_limit(RLIMIT_RTTIME, limits.run_time)) return error;
  return read_limit(RLIMIT_RTPRIO, limits.priority);
}

int set_realtime_limits(const RealtimeLimits& limits, RealtimeBound bound) {
  static const int handled = [] {
    struct sigaction action {};
    action.sa_sigaction = on_cpu_limit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    // The disposition found is taken in the same call: the kernel hands it back before any
    // SIGXCPU can reach the new handler.
    return sigaction(SIGXCPU, &action, &cpu_limit_found_as) == 0 ? 0 : errno;
  }();
  if (handled != 0) return handled;
  rlimit cpu_limit{};
  if (getrlimit(RLIMIT_CPU, &cpu_limit) == 0) cpu_limit_when_bound = cpu_limit.rlim_cur;
  bound_soft_limit = bound == RealtimeBound::held ? to_system(limits.run_time.soft) : 0;
  if (const int error = set_limit(RLIMIT_RTTIME, limits.run_time)) return error;
  return set_limit(RLIMIT_RTPRIO, limits.priority);
}

static_assert(SCHED_OTHER == static_cast<int>(SchedulingClass::other) &&
              SCHED_FIFO == static_cast<int>(SchedulingClass::fifo) &&
              SCHED_RR == static_cast<int>(SchedulingClass::round_robin) &&
              SCHED_BATCH == static_cast<int>(SchedulingClass::batch) &&
              SCHED_IDLE == static_cast<int>(SchedulingClass::idle) &&
              SCHED_DEADLINE == static_cast<int>(SchedulingClass::deadline));

// The kernel's struct sched_attr, as its first version has it; glibc declares none, and the
// kernel's header for it clashes with glibc's <sched.h>.
struct SchedulingAttributes {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};
constexpr std::uint64_t reset_on_fork_flag = 0x01;  // SCHED_FLAG_RESET_ON_FORK

// Every class the kernel knows, the deadline class included, with the thread's nice value.
int scheduling_of(pid_t thread, ThreadScheduling& scheduling) {
  SchedulingAttributes attributes{};
  if (syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0) != 0) return errno;
  scheduling = {.policy = static_cast<SchedulingClass>(attributes.sched_policy),
                .priority = static_cast<int>(attributes.sched_priority),
                .nice = attributes.sched_nice,
                .reset_on_fork = (attributes.sched_flags & reset_on_fork_flag) != 0};
  return 0;
}

int set_scheduling(pid_t thread, const ThreadScheduling& scheduling) {
  // A thread that has ended may have given its id to another program's thread.
  if (syscall(SYS_tgkill, getpid(), thread, 0) != 0) return errno;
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

// Who speaks for RealtimeKit to the program: the desktop portal's Realtime interface on the session
// bus, where it answers (from inside a sandbox such as Flatpak's it is the only way, as the
// program's thread ids mean nothing to RealtimeKit there), else RealtimeKit itself on the system
// bus; as SDL and PipeWire choose. The portal's calls name the process as well as the thread.
struct RealtimeBroker {
  QDBusConnection bus;
  QString service;
  QString path;
  QString interface;
  bool names_process;
};

// One property of the broker's, or nothing; within the bus's own time for an answer, after which
// the next practice asks again.
std::optional<QVariant> broker_property(const RealtimeBroker& broker, const QString& name) {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      broker.service, broker.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << broker.interface << name;
  const QDBusMessage answer = broker.bus.call(ask);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
  return answer.arguments().front().value<QDBusVariant>().variant();
}

std::optional<RealtimeBroker> realtime_broker() {
  // Only a session bus that is there: asked for one that is not, the bus library would start one.
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    const RealtimeBroker portal{QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Desktop"),
                                QStringLiteral("/org/freedesktop/portal/desktop"),
                                QStringLiteral("org.freedesktop.portal.Realtime"), true};
    if (portal.bus.isConnected() && broker_property(portal, QStringLiteral("RTTimeUSecMax"))) return portal;
  }
  const QString kit = QStringLiteral("org.freedesktop.RealtimeKit1");
  const RealtimeBroker system{QDBusConnection::systemBus(), kit, QStringLiteral("/org/freedesktop/RealtimeKit1"), kit,
                              false};
  if (!system.bus.isConnected()) return std::nullopt;
  return system;
}

std::optional<RealtimeKitLimits> realtime_kit_limits() {
  const auto broker = realtime_broker();
  if (!broker) return std::nullopt;
  const auto most = broker_property(*broker, QStringLiteral("MaxRealtimePriority"));
  const auto longest = broker_property(*broker, QStringLiteral("RTTimeUSecMax"));
  const auto least_nice = broker_property(*broker, QStringLiteral("MinNiceLevel"));
  if (!most || !longest) return std::nullopt;
  return RealtimeKitLimits{.most_priority = most->toInt(),
                           .longest_run = std::chrono::microseconds(longest->toLongLong()),
                           // RealtimeKit's own default, where it does not say.
                           .least_nice = least_nice ? least_nice->toInt() : -15};
}

// Asks RealtimeKit, the desktop's broker of real time (as audio servers do), to make `thread` a
// thread of the kind `method` makes, with `value`: a real-time priority, or a nice value.
int ask_broker(const char* method, pid_t thread, const QVariant& value) {
  const auto broker = realtime_broker();
  if (!broker) return ENOTCONN;
  QString name = QString::fromLatin1(method);
  QVariantList arguments;
  if (broker->names_process) {
    name += QStringLiteral("WithPID");
    arguments << static_cast<quint64>(getpid());
  }
  arguments << static_cast<quint64>(thread) << value;
  QDBusMessage make = QDBusMessage::createMethodCall(broker->service, broker->path, broker->interface, name);
  make.setArguments(arguments);
  // Waited for however long it takes: a grant that came after the wait would go unseen.
  const QDBusMessage answer = broker->bus.call(make, QDBus::Block, std::numeric_limits<int>::max());
  return answer.type() == QDBusMessage::ReplyMessage ? 0 : EPERM;
}

int realtime_kit(pid_t thread, int priority) {
  return ask_broker("MakeThreadRealtime", thread, QVariant::fromValue(static_cast<quint32>(priority)));
}

int realtime_kit_nice(pid_t thread, int nice) {
  return ask_broker("MakeThreadHighPriority", thread, QVariant::fromValue(static_cast<qint32>(nice)));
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
      .current_thread = current_thread,
      .scheduling_of = scheduling_of,
      .set_scheduling = set_scheduling,
      .realtime_limits = realtime_limits,
      .set_realtime_limits = set_realtime_limits,
      .round_robin = round_robin,
      .realtime_kit_limits = realtime_kit_limits,
      .realtime_kit = realtime_kit,
      .realtime_kit_nice = realtime_kit_nice,
      .watch_realtime = watch_realtime,
      .forget_realtime = forget_realtime,
      .set_nice = set_nice,
      .lowest_nice = lowest_nice,
      .in_background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); },
  });
}

}  // namespace sorvani

// The practice priority on this machine's own scheduler: granted where the tests may take real
// time (as root, or with RLIMIT_RTPRIO), and then stepped down by the bound on real-time time.
#include "priority/linux_priority.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "child_process.h"
#include "deadline_thread.h"
#include "panel_rig.h"
#include "priority/platform_priority.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

bool realtime_granted() {
  const sched_param raised{.sched_priority = 1};
  if (sched_setscheduler(0, SCHED_RR, &raised) != 0) return false;
  const sched_param none{};
  sched_setscheduler(0, SCHED_OTHER, &none);
  return true;
}

int policy_of_this_thread() { return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }

bool set_this_thread(int policy, int priority) {
  const sched_param start{.sched_priority = priority};
  return sched_setscheduler(0, policy, &start) == 0;
}

// This thread's class, priority and nice value, as the program reads them.
ThreadScheduling this_thread() {
  const int policy = sched_getscheduler(0);
  sched_param parameters{};
  sched_getparam(0, &parameters);
  return {.policy = static_cast<SchedulingClass>(policy & ~SCHED_RESET_ON_FORK),
          .priority = parameters.sched_priority,
          .nice = getpriority(PRIO_PROCESS, 0),
          .reset_on_fork = (policy & SCHED_RESET_ON_FORK) != 0};
}

// Restores the real-time bound a test changes, for the tests after it.
struct KeptRealtimeBound {
  KeptRealtimeBound() { getrlimit(RLIMIT_RTTIME, &kept); }
  ~KeptRealtimeBound() { setrlimit(RLIMIT_RTTIME, &kept); }
  rlimit kept{};
};

TEST(LinuxPriority, AThreadThatRunsTooLongInRealTimeIsSteppedDownNotKilled) {
  if (!realtime_granted()) GTEST_SKIP() << "real time is not granted to this user";
  const KeptRealtimeBound bound;
  // This thread stands for the UI thread in a long paint; the worker raises both.
  const auto priority = platform_practice_priority();
  std::thread([&] { priority->raise(); }).join();
  ASSERT_EQ(policy_of_this_thread(), SCHED_RR);
  // Runs without blocking until the bound's soft limit steps it down; a far later end stops a
  // broken step down from spinning for ever (the hard limit would end the test program first).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (policy_of_this_thread() == SCHED_RR && std::chrono::steady_clock::now() < give_up) {
  }
  EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER);
  std::thread([&] { priority->restore(); }).join();
  EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER);
}

// Spins this thread, which never blocks, while `going` holds, for `longest` at the most.
void spin_while(const std::function<bool()>& going, std::chrono::milliseconds longest) {
  const auto give_up = std::chrono::steady_clock::now() + longest;
  while (going() && std::chrono::steady_clock::now() < give_up) {
  }
}

rlimit run_time_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_RTTIME, &limit);
  return limit;
}

// The limits a parent leaves after a SIGXCPU of its own: the kernel raised the soft limit a
// second, above the hard one (a SIGXCPU ignored here, as such a parent may).
bool limits_as_a_stepped_down_parent_leaves_them() {
  const rlimit parents{50'000, 300'000};
  if (setrlimit(RLIMIT_RTTIME, &parents) != 0) return false;
  struct sigaction ignored {};
  struct sigaction kept {};
  ignored.sa_handler = SIG_IGN;
  sigaction(SIGXCPU, &ignored, &kept);
  set_this_thread(SCHED_RR, 1);
  spin_while([] { return run_time_limit().rlim_cur == 50'000; }, std::chrono::seconds(5));
  set_this_thread(SCHED_OTHER, 0);
  sigaction(SIGXCPU, &kept, nullptr);
  return run_time_limit().rlim_cur == 1'050'000 && run_time_limit().rlim_max == 300'000;
}

// After a step down the kernel leaves the soft limit a second higher, above the hard one; the
// bound puts it back, and the thread stays watched: made real time again (as RealtimeKit's late
// answer makes it), it is stepped down again, never killed at the hard limit. Started under the
// limits such a step down leaves in a parent, the program hands them back as the kernel allows.
TEST(LinuxPriority, AThreadMadeRealTimeAgainAfterAStepDownIsSteppedDownAgainNotKilled) {
  if (!realtime_granted()) GTEST_SKIP() << "real time is not granted to this user";
  const KeptRealtimeBound bound;
  ASSERT_TRUE(limits_as_a_stepped_down_parent_leaves_them());
  const ThreadScheduling started = this_thread();
  const auto priority = platform_practice_priority();
  std::thread([&] { priority->raise(); }).join();
  ASSERT_EQ(policy_of_this_thread(), SCHED_RR);
  std::thread([] { EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER) << "a thread it starts, never watched"; }).join();
  EXPECT_EQ(run_time_limit().rlim_cur, 100'000u) << "bounded below the hard limit";
  EXPECT_EQ(run_time_limit().rlim_max, 300'000u) << "the hard limit untouched";
  spin_while([] { return policy_of_this_thread() == SCHED_RR; }, std::chrono::seconds(5));
  ASSERT_EQ(policy_of_this_thread(), SCHED_OTHER) << "stepped down";
  EXPECT_EQ(run_time_limit().rlim_cur, 100'000u) << "the soft limit put back after the kernel raised it";
  // A grant that comes after the step down; 250 ms of it would pass the hard limit.
  ASSERT_TRUE(set_this_thread(SCHED_RR, 1));
  spin_while([] { return policy_of_this_thread() == SCHED_RR; }, std::chrono::milliseconds(250));
  EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER) << "stepped down again";
  std::thread([&] { priority->restore(); }).join();
  EXPECT_EQ(this_thread(), started);
  EXPECT_EQ(run_time_limit().rlim_cur, 300'000u) << "the soft limit as near as the kernel allows to how it was";
  EXPECT_EQ(run_time_limit().rlim_max, 300'000u);
}

// Spins this thread until the process has used `cpu` of processor time.
void spin_for_cpu_time(std::chrono::milliseconds cpu) {
  const auto used = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  while (used() < cpu) {
  }
}

// A SIGXCPU that is not the bound's is handled as the program found the signal, while the bound is
// held and after the practice has handed it back: another program's (sent with kill), and that of
// a CPU-time limit (`ulimit -t 1`, spun on a thread of its own, which is not real time: the bound
// has nothing to say to it). Under a parent that ignores SIGXCPU (`env --ignore-signal=XCPU`) the
// program lives, as without it; where the signal has its default action it ends the program; a
// handler the program had is called.
TEST(LinuxPriority, ASigxcpuNotTheBoundsIsHandledAsTheProgramFoundIt) {
  enum class Found { default_action, ignored, handler };
  static std::atomic<int> handled{0};
  struct Case {
    const char* what;
    Found found;
    bool during_the_practice;
    std::function<void()> cause;
  };
  const auto sent = [] { kill(getpid(), SIGXCPU); };
  const auto cpu_limit = [] {
    const rlimit one_second{1, RLIM_INFINITY};
    setrlimit(RLIMIT_CPU, &one_second);
    std::thread([] { spin_for_cpu_time(std::chrono::milliseconds(1300)); }).join();
  };
  const Case cases[] = {
      {"sent, default action, during", Found::default_action, true, sent},
      {"sent, default action, after", Found::default_action, false, sent},
      {"sent, ignored, during", Found::ignored, true, sent},
      {"sent, ignored, after", Found::ignored, false, sent},
      {"sent, a handler of the program's, during", Found::handler, true, sent},
      {"a CPU-time limit, default action, during", Found::default_action, true, cpu_limit},
      {"a CPU-time limit, ignored, during", Found::ignored, true, cpu_limit},
      {"a CPU-time limit, ignored, after", Found::ignored, false, cpu_limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildEnd end = run_in_child(
        [&] {
          if (c.found == Found::ignored) signal(SIGXCPU, SIG_IGN);
          if (c.found == Found::handler) signal(SIGXCPU, [](int) { ++handled; });
          const auto priority = platform_practice_priority();
          std::thread([&] { priority->raise(); }).join();
          if (c.during_the_practice) c.cause();
          std::thread([&] { priority->restore(); }).join();
          if (!c.during_the_practice) c.cause();
          if (c.found == Found::handler && handled == 0) _exit(3);
        },
        std::chrono::seconds(20));
    EXPECT_FALSE(end.stuck);
    if (c.found == Found::default_action) {
      EXPECT_EQ(end.signal, SIGXCPU);
    } else {
      EXPECT_EQ(end.signal, 0);
      EXPECT_EQ(end.exit_code, 0);
    }
  }
}

// After a practice has handed the bound back, a bound of the user's own holds as without the
// program: a real-time thread that runs past its soft limit meets SIGXCPU's default action.
TEST(LinuxPriority, TheUsersOwnBoundAfterAPracticeEndsAThreadThatRunsPastIt) {
  if (!realtime_granted()) GTEST_SKIP() << "real time is not granted to this user";
  const ChildEnd end = run_in_child(
      [] {
        const rlimit users_own{50'000, RLIM_INFINITY};
        if (setrlimit(RLIMIT_RTTIME, &users_own) != 0) _exit(2);
        const auto priority = platform_practice_priority();
        std::thread([&] { priority->raise(); }).join();
        std::thread([&] { priority->restore(); }).join();
        if (!set_this_thread(SCHED_RR, 1)) _exit(2);
        spin_while([] { return true; }, std::chrono::milliseconds(300));
      },
      std::chrono::seconds(20));
  EXPECT_FALSE(end.stuck);
  EXPECT_EQ(end.signal, SIGXCPU) << "exit code " << end.exit_code;
}

// A parent's hard RLIMIT_RTTIME of 0, 8 or 12 ms: the kernel checks it once a tick, before the
// soft limit, so a real-time thread would be killed before it could be warned and stepped down.
// The practice takes no real time, and a paint of 60 ms ends nothing.
TEST(LinuxPriority, AHardLimitTooLowToGuardRealTimeGivesNone) {
  if (!realtime_granted()) GTEST_SKIP() << "real time is not granted to this user";
  for (const rlim_t hard : {rlim_t{0}, rlim_t{8'000}, rlim_t{12'000}}) {
    SCOPED_TRACE(::testing::Message() << "hard limit " << hard << " µs");
    const ChildEnd end = run_in_child(
        [hard] {
          const rlimit parents{hard, hard};
          if (setrlimit(RLIMIT_RTTIME, &parents) != 0) _exit(2);
          const auto priority = platform_practice_priority();
          std::thread([&] { priority->raise(); }).join();
          if (policy_of_this_thread() != SCHED_OTHER) _exit(3);
          spin_while([] { return true; }, std::chrono::milliseconds(60));
          std::thread([&] { priority->restore(); }).join();
        },
        std::chrono::seconds(20));
    EXPECT_FALSE(end.stuck);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit_code, 0);
  }
}

// The program's threads in a real-time class now.
int realtime_threads() {
  int count = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const int policy = sched_getscheduler(task.toInt()) & ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_RR || policy == SCHED_FIFO) ++count;
  }
  return count;
}

// A practice with the program's own priority, started with a number shown for an hour, in the
// main window on this thread, which stands for the UI thread.
struct PracticeWithItsPriority {
  PracticeWithItsPriority() {
    rig.fill("2", "3600000", "5", 1);
    rig.ui().button_start->click();
  }
  // Closes the main window mid-practice; every thread is then back as it was.
  void close_and_expect_every_thread_back() {
    QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
    rig.root.close();
    ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
    EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), nice_before);
    EXPECT_EQ(realtime_threads(), 0) << "nothing left real time";
  }

  const KeptRealtimeBound bound;
  const int nice_before = getpriority(PRIO_PROCESS, 0);
  const std::unique_ptr<PracticePriority> priority = platform_practice_priority();
  CountingSleeper sleeper;
  PanelRig rig{{.sleeper = &sleeper, .runner = {.priority = priority.get()}}};
};

TEST(LinuxPriority, ClosingTheWindowMidPracticePutsTheUiThreadBack) {
  const bool granted = realtime_granted();
  PracticeWithItsPriority practice;
  ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; }));
  if (granted) {
    EXPECT_EQ(policy_of_this_thread(), SCHED_RR) << "raised while the questions run";
  }
  practice.close_and_expect_every_thread_back();
}

RealtimeLimits process_limits() {
  RealtimeLimits limits;
  rlimit system{};
  getrlimit(RLIMIT_RTTIME, &system);
  limits.run_time = {system.rlim_cur, system.rlim_max};
  getrlimit(RLIMIT_RTPRIO, &system);
  limits.priority = {system.rlim_cur, system.rlim_max};
  return limits;
}

// Whether this process may raise a hard limit again (CAP_SYS_RESOURCE, which even root may lack
// in a container).
bool may_raise_hard_limits() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return false;
  constexpr int sys_resource = 24;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("CapEff:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> sys_resource) & 1;
  }
  return false;
}

// The limits after a practice: as `found`, but for a hard limit the process may not raise again,
// which then keeps the practice's bound, with the soft limit as near as it allows.
RealtimeLimits limits_handed_back(const RealtimeLimits& found) {
  if (may_raise_hard_limits()) return found;
  RealtimeLimits expected = found;
  const RealtimeLimits after = process_limits();
  expected.run_time.hard = std::min(found.run_time.hard, after.run_time.hard);
  expected.run_time.soft = std::min(found.run_time.soft, expected.run_time.hard);
  return expected;
}

void expect_limits_handed_back(const RealtimeLimits& found) { EXPECT_EQ(process_limits(), limits_handed_back(found)); }

// A thread that starts in another class, at another nice value or under limits of the user's
// own, is put back exactly there, and so are the limits. A thread already real time, in whatever
// class, is left alone, and then no limit is touched: under `chrt -r 5` the bound would hold for
// the program's every thread, and end it in its first long step.
TEST(LinuxPriority, ThreadsAndLimitsComeBackExactlyAsTheyStarted) {
  if (!realtime_granted()) GTEST_SKIP() << "real time is not granted to this user";
  const KeptRealtimeBound bound;
  struct Case {
    const char* name;
    std::function<bool()> start;  // on this thread, which stands for the UI thread
    bool lifted;
    rlimit run_time = {RLIM_INFINITY, RLIM_INFINITY};  // lowered to what the process has, if need be
  } cases[] = {
      {"SCHED_BATCH at nice 5", [] { return set_this_thread(SCHED_BATCH, 0) && setpriority(PRIO_PROCESS, 0, 5) == 0; },
       true},
      {"SCHED_IDLE", [] { return set_this_thread(SCHED_IDLE, 0); }, true},
      {"SCHED_FIFO 10", [] { return set_this_thread(SCHED_FIFO, 10); }, false},
      {"SCHED_RR 5, as chrt -r 5 starts it", [] { return set_this_thread(SCHED_RR, 5); }, false},
      {"SCHED_DEADLINE", make_this_thread_deadline, false},
      {"the user's own RLIMIT_RTTIME", [] { return true; }, true, {50'000, 150'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit has{};
    getrlimit(RLIMIT_RTTIME, &has);
    const rlimit run_time{std::min(c.run_time.rlim_cur, has.rlim_max), std::min(c.run_time.rlim_max, has.rlim_max)};
    ASSERT_EQ(setrlimit(RLIMIT_RTTIME, &run_time), 0);
    ASSERT_TRUE(c.start()) << std::strerror(errno);
    const ThreadScheduling started = this_thread();
    const RealtimeLimits limits = process_limits();
    // The worker raises and restores both, as a practice does.
    const auto priority = platform_practice_priority();
    std::thread([&] { priority->raise(); }).join();
    EXPECT_EQ(this_thread().policy, c.lifted ? SchedulingClass::round_robin : started.policy);
    if (!c.lifted) {
      EXPECT_EQ(process_limits(), limits) << "nothing to bound";
    }
    std::thread([&] { priority->restore(); }).join();
    EXPECT_EQ(this_thread(), started);
    expect_limits_handed_back(limits);
    make_this_thread_default();
    setpriority(PRIO_PROCESS, 0, 0);
  }
}

// As an ordinary user on a desktop meets it, through tests/realtime_kit/run: RealtimeKit lifts
// both threads while a practice runs, asked in the background, and they are back as they were
// after it.
TEST(RealtimeKit, ThreadsAreRealTimeDuringAPracticeAndBackAfter) {
  if (qEnvironmentVariable("SORVANI_REALTIME_KIT") != QStringLiteral("real")) {
    GTEST_SKIP() << "run by tests/realtime_kit/run real";
  }
  ASSERT_NE(geteuid(), 0u);
  ASSERT_FALSE(realtime_granted()) << "only RealtimeKit may grant real time here";
  PracticeWithItsPriority practice;
  ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; })) << "the practice runs";
  EXPECT_TRUE(serve_until([&] { return realtime_threads() == 2; })) << "the worker and the UI thread real time";
  EXPECT_EQ(policy_of_this_thread(), SCHED_RR);
  practice.close_and_expect_every_thread_back();
}

// Which RealtimeKit tests/realtime_kit/run started for this run: "real", "slow" or "odd-N".
QString kit_of_this_run() { return qEnvironmentVariable("SORVANI_REALTIME_KIT"); }

// One property of the tests' own RealtimeKit's (tests/realtime_kit/slow_kit.cpp), or of the
// stand-in for the desktop portal's.
int kit_count(const char* property, bool of_the_portal = false) {
  const QString service = of_the_portal ? QStringLiteral("org.freedesktop.portal.Desktop")
                                        : QStringLiteral("org.freedesktop.RealtimeKit1");
  const QString path = of_the_portal ? QStringLiteral("/org/freedesktop/portal/desktop")
                                     : QStringLiteral("/org/freedesktop/RealtimeKit1");
  const QString interface = of_the_portal ? QStringLiteral("org.freedesktop.portal.Realtime") : service;
  QDBusMessage ask = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  ask << interface << QString::fromLatin1(property);
  const QDBusMessage answer =
      (of_the_portal ? QDBusConnection::sessionBus() : QDBusConnection::systemBus()).call(ask);
  return answer.arguments().value(0).value<QDBusVariant>().variant().toInt();
}

bool every_question_answered() { return kit_count("Answered") == kit_count("Asked"); }

// Waits on this thread, not serving events, until `done`, for ten seconds at the most.
bool wait_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A RealtimeKit that answers a second late grants real time all the same: the practice starts
// without waiting for it, and the grant, which comes while the practice runs, is put back at its
// end.
TEST(RealtimeKit, ALateAnswerLeavesNoThreadRealTimeAfterThePractice) {
  if (kit_of_this_run() != QStringLiteral("slow")) GTEST_SKIP() << "run by tests/realtime_kit/run slow";
  ASSERT_FALSE(realtime_granted());
  const int answered = kit_count("Answered");
  PracticeWithItsPriority practice;
  ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; }));
  // RealtimeKit answers a second after it is asked; had the practice waited for it, its first
  // number would come after the answer.
  EXPECT_EQ(kit_count("Answered"), answered) << "the first number does not wait for RealtimeKit";
  EXPECT_TRUE(serve_until([&] { return realtime_threads() >= 1; })) << "granted late all the same";
  practice.close_and_expect_every_thread_back();
  // The UI thread may have been asked too, just before the end: its answer, and the bound its
  // round holds until then, are to come within this test, not in the next one's.
  EXPECT_TRUE(serve_until(every_question_answered));
}

// The grant comes a second after a practice that ended at once: it is undone when it comes, and
// the limits are as they were.
TEST(RealtimeKit, AGrantAfterThePracticeIsUndoneWhenItComes) {
  if (kit_of_this_run() != QStringLiteral("slow")) GTEST_SKIP() << "run by tests/realtime_kit/run slow";
  const RealtimeLimits limits = process_limits();
  const int asked = kit_count("Asked");
  const int answered = kit_count("Answered");
  {
    PracticeWithItsPriority practice;
    ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; }));
    ASSERT_TRUE(serve_until([&] { return kit_count("Asked") >= asked + 1; }));
    practice.close_and_expect_every_thread_back();
  }
  // The worker's question was asked; the UI thread's would have been asked after its answer,
  // once the practice had ended, and was not.
  // The round that asked lets go of the bound a moment after the answer.
  EXPECT_TRUE(serve_until([&] {
    return kit_count("Answered") >= answered + 1 && realtime_threads() == 0 &&
           process_limits() == limits_handed_back(limits);
  })) << "answered, and nothing left real time";
  expect_limits_handed_back(limits);
}

// Fifty short practices, each on a worker of its own that ends with it, each answered after its
// end: each one finds room to watch its threads, and nothing is left real time.
TEST(RealtimeKit, LateGrantsOfManyPracticesNeverRunOutOfWatchSlots) {
  if (kit_of_this_run() != QStringLiteral("slow")) GTEST_SKIP() << "run by tests/realtime_kit/run slow";
  CapturedLog said;
  const int asked = kit_count("Asked");
  const int answered = kit_count("Answered");
  {
    // This thread stands for the UI thread.
    const auto priority = platform_practice_priority();
    for (int practice = 1; practice <= 50; ++practice) {
      std::thread([&] {
        priority->raise();
        EXPECT_TRUE(wait_until([&] { return kit_count("Asked") >= asked + practice; }));
        priority->restore();
      }).join();
    }
    EXPECT_TRUE(wait_until([&] { return kit_count("Answered") >= answered + 50 && realtime_threads() == 0; }));
  }
  EXPECT_EQ(said.text().find("无法受监视"), std::string::npos) << said.text();
  EXPECT_EQ(realtime_threads(), 0);
}

// A RealtimeKit that never answers in time: the program ends all the same, a moment after its
// last practice, while the question still waits for its answer, and ends cleanly: nothing the
// question uses goes with the program's statics. This test ends the test program so, as the
// program ends.
TEST(RealtimeKit, TheProgramEndsCleanlyWhileAQuestionWaitsForItsAnswer) {
  if (kit_of_this_run() != QStringLiteral("mute")) GTEST_SKIP() << "run by tests/realtime_kit/run mute";
  {
    auto priority = platform_practice_priority();
    std::thread([&] {
      priority->raise();
      EXPECT_TRUE(wait_until([] { return kit_count("Asked") >= 1; }));
      priority->restore();
    }).join();
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::exit(0);
}

// Where the desktop portal's Realtime interface answers on the session bus (tests/realtime_kit/run
// portal: a stand-in beside the real RealtimeKit), the program asks it, and it alone: both
// threads real time while the practice runs, and back after it.
TEST(RealtimeKit, ThePortalIsAskedFirstWhereItAnswers) {
  if (kit_of_this_run() != QStringLiteral("portal")) GTEST_SKIP() << "run by tests/realtime_kit/run portal";
  ASSERT_FALSE(realtime_granted());
  PracticeWithItsPriority practice;
  ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; }));
  EXPECT_TRUE(serve_until([&] { return realtime_threads() == 2; })) << "the worker and the UI thread real time";
  EXPECT_EQ(kit_count("Asked", true), 2) << "asked of the portal";
  practice.close_and_expect_every_thread_back();
}

// Where RealtimeKit makes no thread real time: its limits no practice could live with (odd-N: a
// thread may run 0, 1 or 3000 µs without blocking), or a parent's hard RLIMIT_RTTIME of 0 or 8 ms
// (real-rttime-N, the real RealtimeKit), under which the kernel would kill a real-time thread
// before it could warn it. Nothing is real time, the program is not ended, and the limits are as
// they were; RealtimeKit's lower nice value is taken instead, and put back.
TEST(RealtimeKit, WhereNoRealTimeCanBeHadItsNiceValueIsTaken) {
  const QString kit = kit_of_this_run();
  const bool odd = kit.startsWith(QStringLiteral("odd"));
  if (!odd && !kit.startsWith(QStringLiteral("real-rttime"))) {
    GTEST_SKIP() << "run by tests/realtime_kit/run odd-N and real-rttime-N";
  }
  if (!odd) {
    ASSERT_LT(run_time_limit().rlim_max, static_cast<rlim_t>(LinuxPracticePriority::least_realtime_run.count()));
  }
  const RealtimeLimits limits = process_limits();
  PracticeWithItsPriority practice;
  ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; }));
  EXPECT_TRUE(serve_until([&] { return getpriority(PRIO_PROCESS, 0) == LinuxPracticePriority::raised_nice; }))
      << "the UI thread's nice value from RealtimeKit";
  EXPECT_EQ(realtime_threads(), 0);
  if (odd) {
    EXPECT_EQ(kit_count("Asked"), 0) << "no real time asked";
    EXPECT_EQ(kit_count("NiceAsked"), 2);
  }
  practice.close_and_expect_every_thread_back();
  EXPECT_EQ(process_limits(), limits) << "never bounded";
}

}  // namespace
}  // namespace sorvani

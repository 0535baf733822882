// The practice priority on this machine's own scheduler: granted where the tests may take real
// time (as root, or with RLIMIT_RTPRIO), and then stepped down by the bound on real-time time.
#include <sched.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <chrono>
#include <thread>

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

// A thread that starts in another class, or at another nice value, is put back exactly there.
TEST(LinuxPriority, ThreadsComeBackToTheClassAndNiceValueTheyStartedWith) {
  if (!realtime_granted()) GTEST_SKIP() << "real time is not granted to this user";
  const KeptRealtimeBound bound;
  struct Case {
    const char* name;
    int policy;
    int priority;
    int nice;
    bool lifted;
  } cases[] = {
      {"SCHED_BATCH at nice 5", SCHED_BATCH, 0, 5, true},
      {"SCHED_IDLE", SCHED_IDLE, 0, 0, true},
      {"SCHED_FIFO 10, left alone", SCHED_FIFO, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sched_param start{.sched_priority = c.priority};
    ASSERT_EQ(sched_setscheduler(0, c.policy, &start), 0);
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, c.nice), 0);
    // This thread stands for the UI thread; the worker raises and restores both.
    const auto priority = platform_practice_priority();
    std::thread([&] { priority->raise(); }).join();
    EXPECT_EQ(policy_of_this_thread(), c.lifted ? SCHED_RR : c.policy);
    std::thread([&] { priority->restore(); }).join();
    sched_param now{};
    sched_getparam(0, &now);
    EXPECT_EQ(policy_of_this_thread(), c.policy);
    EXPECT_EQ(now.sched_priority, c.priority);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), c.nice);
    const sched_param none{};
    sched_setscheduler(0, SCHED_OTHER, &none);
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

// A RealtimeKit that answers a second late, after the program stopped waiting, and grants real
// time all the same: the practice starts without waiting for it, and nothing is left real time
// after the practice.
TEST(RealtimeKit, ALateAnswerLeavesNoThreadRealTimeAfterThePractice) {
  if (qEnvironmentVariable("SORVANI_REALTIME_KIT") != QStringLiteral("slow")) {
    GTEST_SKIP() << "run by tests/realtime_kit/run slow";
  }
  ASSERT_FALSE(realtime_granted());
  QElapsedTimer started;
  started.start();
  PracticeWithItsPriority practice;
  ASSERT_TRUE(serve_until([&] { return practice.sleeper.waits == 1; }));
  EXPECT_LT(started.elapsed(), 500) << "the first number does not wait for RealtimeKit";
  EXPECT_TRUE(serve_until([&] { return realtime_threads() >= 1; })) << "granted late all the same";
  practice.close_and_expect_every_thread_back();
}

}  // namespace
}  // namespace sorvani

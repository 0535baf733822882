// The practice priority on this machine's own scheduler: granted where the tests may take real
// time (as root, or with RLIMIT_RTPRIO), and then stepped down by the bound on real-time time.
#include <sched.h>
#include <sys/resource.h>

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

TEST(LinuxPriority, ClosingTheWindowMidPracticePutsTheUiThreadBack) {
  const bool granted = realtime_granted();
  const KeptRealtimeBound bound;
  const int nice_before = getpriority(PRIO_PROCESS, 0);
  const auto priority = platform_practice_priority();
  CountingSleeper sleeper;
  PanelRig rig({.sleeper = &sleeper, .runner = {.priority = priority.get()}});
  rig.fill("2", "3600000", "5", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(serve_until([&] { return sleeper.waits == 1; }));
  if (granted) {
    EXPECT_EQ(policy_of_this_thread(), SCHED_RR) << "raised while the questions run";
  }

  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  rig.root.close();
  ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
  EXPECT_EQ(policy_of_this_thread(), SCHED_OTHER);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), nice_before);
}

}  // namespace
}  // namespace sorvani

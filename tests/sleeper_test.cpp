/*
 * Tests the sleeper behind timed waits and the record of how late recent waits ended. Fake timer
 * calls show that a raised resolution is given back once, when the sleeper is destroyed. Other
 * tests use the sleeper's own clock to check deadlines and interrupts. RecentDelays is fed plain
 * numbers and needs no waiting.
 */
#include "drill/sleeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "drill/recent_delays.h"

namespace sorvani {
namespace {

// Stands in for the system's timer calls, counting them; `answer` is what a raise returns.
struct FakeTimer {
  static inline int raised = 0;
  static inline int restored = 0;
  static inline unsigned asked = 0;
  static inline unsigned answer = 0;

  // Clears the counters for each test. They are static because the lambdas capture nothing, so
  // only one set of calls can be followed at a time.
  static TimerResolutionCalls calls(unsigned raise_answer) {
    raised = restored = 0;
    asked = 0;
    answer = raise_answer;
    return {[](unsigned ms) {
              ++raised;
              asked = ms;
              return answer;
            },
            [](unsigned) {
              ++restored;
              return 0u;
            }};
  }
};

TEST(Sleeper, HoldsTheTimerAtOneMillisecondForItsWholeLife) {
  {
    InterruptibleSleeper sleeper(FakeTimer::calls(0));
    EXPECT_EQ(FakeTimer::raised, 1);
    EXPECT_EQ(FakeTimer::asked, 1u);
    // The deadline is already reached, so the call returns true without a real wait.
    EXPECT_TRUE(sleeper.sleep_until(sleeper.now()));
    EXPECT_EQ(FakeTimer::restored, 0) << "still raised while the sleeper waits";
  }
  EXPECT_EQ(FakeTimer::restored, 1);
}

// Any answer but the 0 used above stands for a refusal here. Restoring then would undo a raise
// that was never made.
TEST(Sleeper, ARaiseTheSystemRefusedIsNotUndone) {
  { InterruptibleSleeper sleeper(FakeTimer::calls(97)); }
  EXPECT_EQ(FakeTimer::raised, 1);
  EXPECT_EQ(FakeTimer::restored, 0);
}

TEST(Sleeper, APassedDeadlineReturnsAtOnceAndAnInterruptEndsEveryLaterWait) {
  InterruptibleSleeper sleeper;
  EXPECT_TRUE(sleeper.sleep_until(sleeper.now() - std::chrono::hours(1)));
  sleeper.interrupt();
  EXPECT_FALSE(sleeper.sleep_until(sleeper.now() + std::chrono::hours(1)));
  // Even a passed deadline gives false now: the interrupt lasts and takes precedence over the
  // time.
  EXPECT_FALSE(sleeper.sleep_until(sleeper.now() - std::chrono::hours(1)));
}

TEST(Sleeper, AWaitAimedEarlyNeverEndsBeforeItsTime) {
  InterruptibleSleeper sleeper;
  for (int i = 0; i < 30; ++i) {
    // Taken afresh from the sleeper's own clock each round, so a late wait does not shorten the
    // next one.
    const auto deadline = sleeper.now() + std::chrono::milliseconds(1);
    ASSERT_TRUE(sleeper.sleep_until(deadline));
    EXPECT_GE(sleeper.now(), deadline) << "wait " << i;
  }
}

TEST(RecentDelays, TheLeastAndTheMiddleOfTheRecentDelays) {
  using std::chrono::microseconds;
  struct Case {
    const char* what;
    std::vector<int> observed_us;
    int least_us;
    int median_us;
  };
  // With an even count the middle is the upper of the two: 120, 125, 130, 9000 gives 130. The -40
  // is counted as 0, and no delays at all give 0 for both.
  std::vector<Case> cases = {
      {"nothing observed yet", {}, 0, 0},
      {"the least and the middle so far", {300, 120, 250}, 120, 250},
      {"an early one counts as none late", {300, -40}, 0, 300},
      {"a rare slow one moves neither", {120, 130, 9000, 125}, 120, 130},
  };
  // Sixteen later delays of 400 us leave the 120 us one behind.
  Case forgotten{"old delays are forgotten", {120}, 400, 400};
  // Seventeen delays in total. The least becomes 400 only if the first one has dropped out, so at
  // most sixteen are remembered.
  forgotten.observed_us.insert(forgotten.observed_us.end(), 16, 400);
  cases.push_back(forgotten);
  for (const Case& c : cases) {
    RecentDelays delays;
    for (const int us : c.observed_us) delays.observe(microseconds(us));
    EXPECT_EQ(delays.least(), microseconds(c.least_us)) << c.what;
    EXPECT_EQ(delays.median(), microseconds(c.median_us)) << c.what;
  }
}

}  // namespace
}  // namespace sorvani

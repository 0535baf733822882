#include "drill/sleeper.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvani {
namespace {

// Stands in for the system's timer calls, counting them; `answer` is what a raise returns.
struct FakeTimer {
  static inline int raised = 0;
  static inline int restored = 0;
  static inline unsigned asked = 0;
  static inline unsigned answer = 0;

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
    EXPECT_TRUE(sleeper.sleep(0));
    EXPECT_EQ(FakeTimer::restored, 0) << "still raised while the sleeper waits";
  }
  EXPECT_EQ(FakeTimer::restored, 1);
}

TEST(Sleeper, ARaiseTheSystemRefusedIsNotUndone) {
  { InterruptibleSleeper sleeper(FakeTimer::calls(97)); }
  EXPECT_EQ(FakeTimer::raised, 1);
  EXPECT_EQ(FakeTimer::restored, 0);
}

TEST(Sleeper, TheSystemGrantsTheFineTimer) {
  const auto system = system_timer_resolution();
  ASSERT_EQ(system.raise(1), 0u);
  EXPECT_EQ(system.restore(1), 0u);
}

TEST(Sleeper, WaitsThatCannotBeMadeFailAndAnInterruptEndsEveryLaterOne) {
  InterruptibleSleeper sleeper;
  for (const double seconds :
       {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(sleeper.sleep(seconds)) << seconds;
  }
  sleeper.interrupt();
  EXPECT_FALSE(sleeper.sleep(3600));
}

}  // namespace
}  // namespace sorvani

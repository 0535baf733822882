#include "frames/presentation_clock.h"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cmath>

#include "fake_compositor.h"
#include "support.h"

namespace sorvani {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::FakeCompositor;
using testing::Presenting;

double ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// How far `grid`'s blanks lie from the nearest blank of `truth`, in milliseconds.
double phase_error_ms(const FrameGrid& grid, const FrameGrid& truth) {
  const double frames = ms(grid.vblank - truth.vblank) / ms(truth.period);
  return std::abs(frames - std::round(frames)) * ms(truth.period);
}

// Commits updates of the compositor's surface, each asked about first, until the compositor has
// answered `answers` of them; bounded, so that a clock that never hears ends the test red.
FeedbackTally commit_until_answered(FakeCompositor& compositor, PresentationClock& clock, int answers) {
  const auto give_up = SteadyClock::now() + 2s;
  for (;;) {
    const auto tally = clock.tally();
    if (tally.presented + tally.refused + tally.discarded >= answers || SteadyClock::now() > give_up) return tally;
    clock.request_feedback(compositor.surface());
    wl_surface_commit(compositor.surface());
    wl_display_flush(compositor.client());
    std::this_thread::sleep_for(1ms);
  }
}

// The clock's tally once it holds `answers` answers, or at `longest`, so that a clock that never
// hears ends the test red.
FeedbackTally answers_within(PresentationClock& clock, int answers, SteadyClock::duration longest) {
  const auto give_up = SteadyClock::now() + longest;
  for (;;) {
    const auto tally = clock.tally();
    if (tally.presented + tally.refused + tally.discarded >= answers || SteadyClock::now() > give_up) return tally;
    std::this_thread::sleep_for(1ms);
  }
}

TEST(PresentationClock, FitsTheCompositorsGridFromItsFeedback) {
  struct Case {
    const char* what;
    Presenting presenting;
  };
  const Case cases[] = {
      {"60 Hz", {.hz = 60}},
      {"50 Hz", {.hz = 50}},
      {"144 Hz", {.hz = 144}},
      {"144 Hz, updates four frames apart", {.hz = 144, .frames_between = 4}},
      {"60 Hz, every fourth update a frame late", {.hz = 60, .miss_every = 4}},
      {"60 Hz, every tenth time stamped 2 ms late", {.hz = 60, .late_every = 10, .late_ms = 2}},
      {"60 Hz, every third update discarded", {.hz = 60, .discard_every = 3}},
      {"60 Hz on CLOCK_MONOTONIC_RAW, as weston reports", {.hz = 60, .clock = CLOCK_MONOTONIC_RAW}},
      {"60 Hz on CLOCK_REALTIME", {.hz = 60, .clock = CLOCK_REALTIME}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCompositor compositor(c.presenting);
    PresentationClock clock(compositor.client());
    clock.start();
    const auto tally = commit_until_answered(compositor, clock, 60);
    EXPECT_EQ(tally.refused, 0);
    EXPECT_EQ(tally.discarded > 0, c.presenting.discard_every > 0);
    const auto grid = clock.grid();
    ASSERT_TRUE(grid) << tally.presented << " presented";
    const auto truth = compositor.truth();
    EXPECT_NEAR(ms(grid->period), ms(truth.period), ms(truth.period) * 0.001);
    EXPECT_LT(phase_error_ms(*grid, truth), 0.2);
    EXPECT_NEAR(ms(clock.stated_period()), ms(truth.period), 0.001) << "the period the compositor states";
  }
}

// The compositor's first answer gives a grid on the period it states, at once, as the first
// number of a practice needs one; with no latch, so that changes are aimed mid-frame while the
// blanks' phase is a guess, and with the latch once enough answers measure it.
TEST(PresentationClock, TheFirstAnswerGivesAGridAimedMidFrameUntilTheBlanksAreMeasured) {
  FakeCompositor compositor({.hz = 60});
  PresentationClock clock(compositor.client());
  clock.start();
  // One update asked about, once the clock can ask, and its answer waited for: whatever the
  // machine's pace, exactly one answer.
  const auto give_up = SteadyClock::now() + 10s;
  while (!clock.request_feedback(compositor.surface()) && SteadyClock::now() < give_up) std::this_thread::sleep_for(1ms);
  wl_surface_commit(compositor.surface());
  wl_display_flush(compositor.client());
  ASSERT_EQ(answers_within(clock, 1, 10s).presented, 1);
  const auto first = clock.grid();
  ASSERT_TRUE(first);
  EXPECT_NEAR(ms(first->period), ms(compositor.truth().period), 0.001);
  EXPECT_FALSE(first->latch) << "a guessed phase: aimed mid-frame";
  commit_until_answered(compositor, clock, 60);
  const auto measured = clock.grid();
  ASSERT_TRUE(measured);
  EXPECT_TRUE(measured->latch) << "measured: aimed just after the blank";
}

// What the clock has said by now: read with its thread stopped, and started again where it has
// said nothing yet, until `give_up`.
std::string said_by(PresentationClock& clock, const CapturedLog& says, SteadyClock::time_point give_up) {
  for (;;) {
    clock.stop();
    if (!says.text().empty() || SteadyClock::now() > give_up) return says.text();
    clock.start();
    std::this_thread::sleep_for(5ms);
  }
}

TEST(PresentationClock, FeedbackNotAtAVerticalBlankGivesNoGridAndSaysSoOnce) {
  FakeCompositor compositor({.hz = 60, .vsync = false});
  const CapturedLog says;
  PresentationClock clock(compositor.client());
  clock.start();
  // Answers come in batches: the last read may hold a few more than asked for.
  const auto tally = commit_until_answered(compositor, clock, 40);
  EXPECT_GE(tally.refused, 40);
  EXPECT_EQ(tally.presented, 0);
  EXPECT_FALSE(clock.grid());
  clock.stop();
  EXPECT_EQ(says.text(),
            "没有帧网格，按时钟计时：合成器的呈现反馈不在显示器的垂直消隐处（没有 VSYNC 标记或刷新周期）\n");
}

TEST(PresentationClock, ACompositorWithoutPresentationFeedbackIsNamed) {
  FakeCompositor compositor({.hz = 60, .offers_presentation = false});
  const CapturedLog says;
  PresentationClock clock(compositor.client());
  clock.start();
  EXPECT_EQ(said_by(clock, says, SteadyClock::now() + 2s),
            "没有帧网格，按时钟计时：合成器不提供呈现反馈（wp_presentation，例如 KDE Plasma 5.27 的 KWin）\n");
  EXPECT_FALSE(clock.grid());
}

TEST(PresentationClock, ForgetsTheGridWhenStoppedAndFitsAgainWhenStarted) {
  FakeCompositor compositor({.hz = 60});
  PresentationClock clock(compositor.client());
  clock.start();
  commit_until_answered(compositor, clock, 40);
  ASSERT_TRUE(clock.grid());
  clock.stop();
  EXPECT_FALSE(clock.grid());
  clock.request_feedback(compositor.surface());  // not listening: asks nothing
  clock.start();
  const auto before = clock.tally().presented;
  commit_until_answered(compositor, clock, before + 40);
  EXPECT_TRUE(clock.grid());
}

TEST(PresentationFrames, CountsFramesByTimeOverRefreshAndStartsOverOnANewRefresh) {
  using std::chrono::nanoseconds;
  PresentationFrames frames;
  const nanoseconds refresh{16'666'667};
  EXPECT_FALSE(frames.frame_of({1s, refresh, false})) << "not at a blank";
  EXPECT_FALSE(frames.frame_of({1s, nanoseconds{0}, true})) << "no refresh";
  EXPECT_EQ(frames.frame_of({1s, refresh, true}), 0u);
  EXPECT_EQ(frames.frame_of({1s + 3 * refresh + 400us, refresh, true}), 3u) << "jitter rounds away";
  EXPECT_EQ(frames.frame_of({1s + 600 * refresh, refresh, true}), 600u) << "frames skipped";
  const nanoseconds faster{6'944'444};
  EXPECT_EQ(frames.frame_of({11s, faster, true}), 0u) << "another screen";
  EXPECT_EQ(frames.frame_of({10s, faster, true}), 0u) << "time went back";
}

}  // namespace
}  // namespace sorvani

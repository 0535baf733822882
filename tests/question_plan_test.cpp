#include "drill/question_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace sorvani {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

// A screen refreshing `hz` times a second, with a blank at a moment far from the clock's start.
FrameGrid screen(double hz) {
  return {SteadyClock::time_point{} + std::chrono::hours(2),
          duration_cast<SteadyClock::duration>(duration<double>(1 / hz))};
}

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
  return duration<double>(to - from).count();
}

// Where a moment falls within its frame, from 0 at one blank to 1 at the next.
double phase(const FrameGrid& grid, SteadyClock::time_point moment) {
  const double frames = seconds_between(grid.vblank, moment) / duration<double>(grid.period).count();
  return frames - std::floor(frames);
}

// Frames each number stays on screen: from the blank after its change to the blank after the next.
std::vector<long> frames_per_number(const FrameGrid& grid, const QuestionPlan& plan, std::int64_t count) {
  const auto blank_after = [&](SteadyClock::time_point moment) {
    return std::lround(std::ceil(seconds_between(grid.vblank, moment) / duration<double>(grid.period).count()));
  };
  std::vector<long> frames;
  for (std::int64_t i = 1; i <= count; ++i)
    frames.push_back(blank_after(plan.change(i + 1)) - blank_after(plan.change(i)));
  return frames;
}

TEST(QuestionPlan, EveryNumberAWholeNumberOfFramesAndEveryChangeInTheMiddleOfOne) {
  struct Case {
    const char* what;
    double number_ms;
    double hz;
    std::int64_t count;
    long fewest_frames;
    long most_frames;
  };
  const Case cases[] = {
      {"100 ms at 60 Hz", 100, 60, 40, 6, 6},
      {"100 ms at 59.94 Hz", 100, 59.94, 40, 6, 6},
      {"100 ms at 59.94 Hz over a long question", 100, 59.94, 400, 5, 6},
      {"100 ms at 50 Hz", 100, 50, 40, 5, 5},
      {"80 ms at 75 Hz", 80, 75, 40, 6, 6},
      {"125 ms at 144 Hz", 125, 144, 40, 18, 18},
      {"75 ms at 60 Hz: four and a half frames", 75, 60, 40, 4, 5},
      {"100 ms at 144 Hz: 14.4 frames", 100, 144, 41, 14, 15},
      {"12 ms at 60 Hz: under a frame, never none", 12, 60, 30, 1, 1},
      {"0.5 ms at 144 Hz (0.5 typed for half a second): one frame each", 0.5, 144, 10, 1, 1},
      {"no time at all: one frame each", 0, 60, 5, 1, 1},
      {"an hour a number", 3600e3, 144, 3, 518400, 518400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameGrid grid = screen(c.hz);
    const auto start = grid.vblank + std::chrono::milliseconds(1234);
    const QuestionPlan plan(start, c.number_ms / 1000, c.count, grid);
    ASSERT_TRUE(plan.on_frames());
    for (std::int64_t i = 1; i <= c.count + 1; ++i) {
      ASSERT_NEAR(phase(grid, plan.change(i)), 0.5, 1e-4) << "change " << i;
    }
    const auto frames = frames_per_number(grid, plan, c.count);
    long total = 0;
    for (const long f : frames) {
      EXPECT_GE(f, c.fewest_frames);
      EXPECT_LE(f, c.most_frames);
      total += f;
    }
    const double period_ms = 1000 / c.hz;
    if (c.number_ms >= period_ms) {
      EXPECT_LE(std::abs(total * period_ms - c.count * c.number_ms), period_ms / 2) << "the question's total";
    }
    // The first number comes one number's time after the start, give or take half a frame.
    EXPECT_NEAR(seconds_between(start, plan.change(1)) * 1000, std::max(c.number_ms, period_ms), period_ms);
  }
}

TEST(QuestionPlan, HalfFramesAlternateEvenly) {
  const FrameGrid grid = screen(60);
  const QuestionPlan plan(grid.vblank, 0.075, 8, grid);
  EXPECT_EQ(frames_per_number(grid, plan, 8), (std::vector<long>{5, 4, 5, 4, 5, 4, 5, 4}));
}

TEST(QuestionPlan, WithoutAGridChangesFollowTheClock) {
  const auto start = screen(60).vblank + std::chrono::microseconds(3333);
  const QuestionPlan plan(start, 0.1, 5, std::nullopt);
  EXPECT_FALSE(plan.on_frames());
  for (std::int64_t i = 1; i <= 6; ++i) {
    EXPECT_NEAR(seconds_between(start, plan.change(i)), i * 0.1, 1e-9) << "absolute, from the start";
  }
}

TEST(QuestionPlan, ThePromptAndThePauseStayOnTheGrid) {
  const FrameGrid grid = screen(50);
  const QuestionPlan plan(grid.vblank + std::chrono::milliseconds(7), 0.1, 3, grid);
  EXPECT_EQ(plan.prompt(), plan.change(4));
  // 0.3 s is 15 frames; the next question's first number comes 5 frames after its start.
  const auto next = plan.next_start(0.3);
  EXPECT_NEAR(seconds_between(plan.prompt(), next), 0.3, 1e-9);
  const QuestionPlan following(next, 0.1, 3, grid);
  EXPECT_EQ(following.change(1), next + 5 * grid.period);
  // A pause that is no whole number of frames is rounded to one.
  EXPECT_NEAR(seconds_between(plan.prompt(), plan.next_start(0.305)), 0.3, 1e-9);
  // Without numbers the prompt is due at once.
  const auto now = grid.vblank + std::chrono::milliseconds(10);
  EXPECT_LE(std::abs(seconds_between(now, QuestionPlan(now, 0.1, 0, grid).prompt())), 0.01);
  EXPECT_EQ(QuestionPlan(now, 0.1, 0, std::nullopt).prompt(), now);
}

TEST(QuestionPlan, ALateChangeMovesNothingButAStallMovesTheRest) {
  for (const bool on_grid : {true, false}) {
    SCOPED_TRACE(on_grid ? "on a grid" : "by the clock");
    const FrameGrid grid = screen(60);
    QuestionPlan plan(grid.vblank, 0.1, 10, on_grid ? std::optional(grid) : std::nullopt);
    const auto third = plan.change(3);
    const auto fourth = plan.change(4);
    plan.catch_up(3, third + std::chrono::milliseconds(30));
    EXPECT_EQ(plan.change(3), third) << "a few milliseconds late: the plan stands";
    EXPECT_EQ(plan.change(4), fourth);
    const auto stalled_until = third + std::chrono::milliseconds(250);
    plan.catch_up(3, stalled_until);
    EXPECT_GE(plan.change(3), stalled_until);
    EXPECT_LT(plan.change(3), stalled_until + std::chrono::milliseconds(17));
    EXPECT_NEAR(seconds_between(plan.change(3), plan.change(4)), 0.1, 1e-6) << "the next number keeps its time";
    if (on_grid) {
      EXPECT_NEAR(phase(grid, plan.change(3)), 0.5, 1e-4);
    }
  }
}

// A change that reached the window system late moves the rest only where its number would lose
// more than half its time, and then by what it lost: on a grid the frames it missed, counted from
// the latch, so a change late within its own frame moves nothing, even a number of one frame.
TEST(QuestionPlan, AChangeThatReachedTheScreenLateMovesTheRestByTheFramesItMissed) {
  using std::chrono::microseconds;
  struct Case {
    const char* name;
    double hz;  // 0: by the clock
    double number_seconds;
    std::optional<SteadyClock::duration> latch;
    microseconds late;
    microseconds moved;
  };
  const Case cases[] = {
      {"by the clock, under half a number", 0, 0.1, std::nullopt, microseconds(45000), microseconds(0)},
      {"by the clock, over half a number", 0, 0.1, std::nullopt, microseconds(130000), microseconds(130000)},
      // 6 frames a number: three frames lost move nothing, four move the rest by four.
      {"60 Hz, 3 frames missed", 60, 0.1, SteadyClock::duration::zero(), microseconds(50000), microseconds(0)},
      {"60 Hz, 4 frames missed", 60, 0.1, SteadyClock::duration::zero(), microseconds(67000), microseconds(66667)},
      // Half a millisecond a number is one frame, aimed half a millisecond after the latch: late
      // within its frame it lost nothing.
      {"144 Hz, one frame, late in its frame", 144, 0.0005, SteadyClock::duration::zero(), microseconds(4000),
       microseconds(0)},
      {"144 Hz, one frame, a frame missed", 144, 0.0005, SteadyClock::duration::zero(), microseconds(6700),
       microseconds(6944)},
      // No latch: aimed mid-frame, taken at the blank.
      {"144 Hz, no latch, late in its frame", 144, 0.0005, std::nullopt, microseconds(3000), microseconds(0)},
      {"144 Hz, no latch, a frame missed", 144, 0.0005, std::nullopt, microseconds(4000), microseconds(6944)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FrameGrid> grid;
    if (c.hz > 0) grid = FrameGrid{screen(c.hz).vblank, screen(c.hz).period, c.latch};
    QuestionPlan plan(screen(60).vblank, c.number_seconds, 10, grid);
    const auto third = plan.change(3);
    const auto fourth = plan.change(4);
    plan.reached(3, third + c.late);
    EXPECT_NEAR(seconds_between(fourth, plan.change(4)), duration<double>(c.moved).count(), 1e-6);
    EXPECT_EQ(plan.change(4) - plan.change(3), fourth - third) << "the next number keeps its time";
  }
}

TEST(QuestionPlan, ANewerGridKeepsEveryChangeInItsFrame) {
  // The question began on a grid measured a little slow; the screen's true period is shorter.
  const FrameGrid measured{screen(60).vblank, std::chrono::microseconds(16680)};
  const FrameGrid truth = screen(60);
  QuestionPlan plan(truth.vblank + std::chrono::milliseconds(100), 0.1, 40, measured);
  const auto unfollowed = plan.change(41);
  plan.keep_to(truth);
  EXPECT_GT(seconds_between(plan.change(41), unfollowed), 0.003) << "240 frames of 14 us";
  for (std::int64_t i = 1; i <= 41; ++i) ASSERT_NEAR(phase(truth, plan.change(i)), 0.5, 1e-4) << "change " << i;
  EXPECT_EQ(frames_per_number(truth, plan, 40), std::vector<long>(40, 6));
  // A plan by the clock alone stays so.
  QuestionPlan by_clock(truth.vblank, 0.1, 3, std::nullopt);
  const auto before = by_clock.change(2);
  by_clock.keep_to(truth);
  EXPECT_FALSE(by_clock.on_frames());
  EXPECT_EQ(by_clock.change(2), before);
}

// Where the grid says when the window system takes the next picture, each change is aimed just
// after that, by the margin it may come early: never before the latch, however early it comes
// within that margin, and at most in the middle of the frame. A margin that changes between
// changes keeps every change in its frame.
TEST(QuestionPlan, WithALatchEachChangeIsAimedJustAfterItByItsMargin) {
  using std::chrono::microseconds;
  const struct {
    const char* what;
    double hz;
    microseconds latch;
    microseconds uncertainty;
    microseconds early_spread;
    double aim_ms;  // after the blank
  } cases[] = {
      {"X11 at 144 Hz: the blank itself", 144, microseconds(0), microseconds(300), microseconds(200), 1.0},
      {"Windows at 60 Hz: after the composition", 60, microseconds(1500), microseconds(0), microseconds(100), 2.1},
      {"a margin beyond half the frame: the middle", 144, microseconds(0), microseconds(2000), microseconds(3000),
       1000 / 144.0 / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameGrid grid = screen(c.hz);
    grid.latch = c.latch;
    grid.uncertainty = c.uncertainty;
    QuestionPlan plan(grid.vblank + std::chrono::milliseconds(3), 0.1, 20, grid);
    plan.keep_to(grid, c.early_spread);
    const double period_ms = 1000 / c.hz;
    for (std::int64_t i = 1; i <= 21; ++i) {
      ASSERT_NEAR(phase(grid, plan.change(i)) * period_ms, c.aim_ms, 1e-3) << "change " << i;
    }
    // The question keeps its rhythm: 100 ms is 6 frames at 60 Hz, 14.4 at 144.
    const auto frames = frames_per_number(grid, plan, 20);
    EXPECT_NEAR(std::accumulate(frames.begin(), frames.end(), 0L), 20 * 0.1 * c.hz, 0.5);
  }

  // The margin grows by a millisecond between one change and the next: each stays in its frame.
  FrameGrid grid = screen(144);
  grid.latch = microseconds(0);
  QuestionPlan plan(grid.vblank + std::chrono::milliseconds(3), 0.1, 20, grid);
  const auto before = frames_per_number(grid, plan, 20);
  plan.keep_to(grid, microseconds(1000));
  EXPECT_EQ(frames_per_number(grid, plan, 20), before);
  EXPECT_NEAR(phase(grid, plan.change(5)) * 1000 / 144, 1.5, 1e-3);
}

TEST(QuestionPlan, HugeTimesStayWithinTheClock) {
  const FrameGrid grid = screen(60);
  const QuestionPlan plan(grid.vblank, 1e300, 2, grid);
  EXPECT_GT(plan.change(3), grid.vblank + std::chrono::hours(24 * 365 * 30));
  EXPECT_LE(seconds_between(grid.vblank, plan.change(3)), 1e9 + 1);
}

}  // namespace
}  // namespace sorvani

namespace sorvani {
namespace {

// The blank that first shows each change, by the screen's count, from a question's plan: each
// change shows from the blank after the frame it is aimed in.
std::vector<std::uint64_t> counted_blanks(const QuestionPlan& plan, std::int64_t changes) {
  std::vector<std::uint64_t> blanks;
  for (std::int64_t i = 1; i <= changes; ++i) blanks.push_back(plan.target_blank(i).value().msc);
  return blanks;
}

TEST(QuestionPlan, EachChangeIsHandedOverForTheBlankThatFirstShowsIt) {
  struct Case {
    const char* name;
    double number_seconds;
    std::vector<std::uint64_t> blanks;  // after blank 1000, where the question begins
  };
  const Case cases[] = {
      {"whole frames: 6 a number", 0.1, {1007, 1013, 1019, 1025, 1031}},
      {"half frames: 5, 4, 5, 4", 0.075, {1006, 1011, 1015, 1020, 1024}},
      {"shorter than a frame: one frame each", 0.005, {1002, 1003, 1004, 1005, 1006}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameGrid grid = screen(60);
    grid.latch = SteadyClock::duration{};
    grid.vblank_msc = 1000;
    const QuestionPlan plan(grid.vblank, c.number_seconds, 4, grid);
    EXPECT_EQ(counted_blanks(plan, 5), c.blanks);
    for (std::int64_t i = 1; i <= 5; ++i) {
      const CountedBlank blank = *plan.target_blank(i);
      EXPECT_EQ(blank.at, seconds_after(grid.vblank,
                                        static_cast<double>(blank.msc - 1000) * duration<double>(grid.period).count()));
      EXPECT_LT(plan.change(i), blank.at) << "change " << i << " is aimed before the blank that shows it";
    }
  }
}

TEST(QuestionPlan, AGridMeasuredAgainMidQuestionKeepsEveryChangeOnItsBlank) {
  FrameGrid grid = screen(60);
  grid.latch = SteadyClock::duration{};
  grid.vblank_msc = 1000;
  QuestionPlan plan(grid.vblank, 0.075, 8, grid);
  const auto before = counted_blanks(plan, 9);
  // Thirty frames on, measured a trace slower and with the blank a little later: the same blanks,
  // now counted from the newer one.
  FrameGrid newer = grid;
  newer.period = duration_cast<SteadyClock::duration>(duration<double>(1.0001 / 60));
  newer.vblank = seconds_after(grid.vblank, 30.0 / 60 + 0.0002);
  newer.vblank_msc = 1030;
  plan.keep_to(newer);
  EXPECT_EQ(counted_blanks(plan, 9), before);
}

// Each new measure of the grid puts its blanks up to a fifth of a frame from where they truly are,
// its period a trace off, and the aim somewhere else in the frame (the margin for an early change
// follows the paints): however it wobbles between two numbers, each target is the question's
// first plus the frames the plan gives the numbers before it.
TEST(QuestionPlan, TargetsStepByThePlansFramesHoweverTheGridsMeasureMoves) {
  struct Case {
    double hz;
    double number_seconds;
    double frames_per_number;
  };
  for (const Case c : {Case{144, 0.125, 18}, Case{60, 0.075, 4.5}, Case{60, 0.005, 1}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.number_seconds << " s");
    FrameGrid truth = screen(c.hz);
    truth.latch = SteadyClock::duration{};
    truth.vblank_msc = 5000;
    const double period = duration<double>(truth.period).count();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> wobble(-0.2, 0.2), trace(-1e-3, 1e-3), margin(0, period / 2);
    const auto measured = [&] {
      FrameGrid grid = truth;
      grid.vblank = seconds_after(truth.vblank, wobble(random) * period);
      grid.period = duration_cast<SteadyClock::duration>(duration<double>(period * (1 + trace(random))));
      return grid;
    };
    constexpr std::int64_t numbers = 40;
    QuestionPlan plan(seconds_after(truth.vblank, period / 3), c.number_seconds, numbers, measured());
    std::vector<std::uint64_t> targets;
    for (std::int64_t i = 1; i <= numbers + 1; ++i) {
      plan.keep_to(measured(), duration_cast<SteadyClock::duration>(duration<double>(margin(random))));
      targets.push_back(plan.target_blank(i).value().msc);
    }
    const auto first_frames = static_cast<std::uint64_t>(std::round(c.frames_per_number));
    EXPECT_EQ(targets.front(), 5000 + first_frames + 1);
    for (std::size_t i = 1; i < targets.size(); ++i) {
      const double before = std::round(static_cast<double>(i - 1) * c.frames_per_number);
      const double after = std::round(static_cast<double>(i) * c.frames_per_number);
      EXPECT_EQ(targets[i] - targets[i - 1], static_cast<std::uint64_t>(after - before)) << "number " << i;
    }
  }
}

// Another screen, or a window that the server counts from anew: the count the question started
// from now names a blank far from where it was. The question's start is found again by its
// moment, on the newer count.
TEST(QuestionPlan, ACountThatNoLongerNamesTheSameBlanksIsLeftForTheMoments) {
  FrameGrid grid = screen(60);
  grid.latch = SteadyClock::duration{};
  grid.vblank_msc = 1000;
  QuestionPlan plan(grid.vblank, 0.1, 4, grid);
  const auto moment = plan.change(3);
  FrameGrid counted_anew = grid;
  counted_anew.vblank_msc = 70;
  plan.keep_to(counted_anew);
  EXPECT_EQ(plan.change(3), moment);
  EXPECT_EQ(plan.target_blank(1)->msc, 70u + 7);
}

TEST(QuestionPlan, OnlyAGridThatCountsItsBlanksNamesThem) {
  EXPECT_FALSE(QuestionPlan(SteadyClock::now(), 0.1, 3, std::nullopt).target_blank(1));
  EXPECT_FALSE(QuestionPlan(SteadyClock::now(), 0.1, 3, screen(60)).target_blank(1));
}

TEST(QuestionPlan, ChangesAreHandedOverANumberAheadAndNeverUnderThreeFrames) {
  const FrameGrid grid = screen(144);
  const auto frames = [&](SteadyClock::duration lead) {
    return duration<double>(lead).count() / duration<double>(grid.period).count();
  };
  EXPECT_NEAR(frames(QuestionPlan(grid.vblank, 0.125, 3, grid).handover_lead()), 18, 1e-6);
  EXPECT_NEAR(frames(QuestionPlan(grid.vblank, 0.01, 3, grid).handover_lead()), 3, 1e-6);
}

}  // namespace
}  // namespace sorvani

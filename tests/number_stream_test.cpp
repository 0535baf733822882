#include "drill/number_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fake_window.h"
#include "support.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// Runs one question timed by the clock alone, from the sleeper's present moment.
void run_question(NumberStream& stream, const Sleeper& sleeper, Mode mode, const Question& question) {
  QuestionPlan plan(sleeper.now(), question.seconds_per_number, question.numbers, std::nullopt);
  stream.run(mode, question, plan);
}

struct Rig {
  FakeWindow window;
  FakeSleeper sleeper;
  RecordingRandom random;
  AnswerList answers;
  NumberStream stream{window, sleeper, random, answers};

  void run_mix(const Question& question) { run_question(stream, sleeper, Mode::mixed, question); }
  void run_sum(const Question& question) { run_question(stream, sleeper, Mode::running_sum, question); }
};

TEST(NumberStream, OneNumberWaitsShowsWaitsPromptsAndRecordsIt) {
  Rig rig;
  rig.run_sum({.numbers = 1, .seconds_per_number = 0.25, .max_num = std::int64_t{100}});
  ASSERT_EQ(rig.window.shown.size(), 2u);
  EXPECT_EQ(rig.sleeper.waits, (std::vector<double>{0.25, 0.25}));
  EXPECT_EQ(rig.window.log.front(), "show #66ccff " + rig.window.shown.front());
  EXPECT_EQ(rig.window.log.back(), "show  写答案") << "the prompt keeps the number's colour";
  EXPECT_EQ(rig.answers.take_all(), std::vector<Total>{std::stoll(rig.window.shown.front())});
}

TEST(NumberStream, NoNumbersRecordsZeroAndPromptsAtOnce) {
  for (const std::int64_t count : {0, -3}) {
    Rig rig;
    rig.run_mix({.numbers = count, .seconds_per_number = 1, .max_num = std::int64_t{100}});
    EXPECT_EQ(rig.window.log, std::vector<std::string>{"show  写答案"});
    EXPECT_TRUE(rig.sleeper.waits.empty());
    EXPECT_EQ(rig.answers.take_all(), std::vector<Total>{0});
  }
}

TEST(NumberStream, ColoursAlternateAndTheTotalIsTheSumShown) {
  Rig rig;
  rig.run_mix({.numbers = 5, .seconds_per_number = 0, .max_num = std::int64_t{100}});
  ASSERT_EQ(rig.window.log.size(), 6u);
  Total sum = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto color = i % 2 == 0 ? "#66ccff" : "#9999ff";
    EXPECT_EQ(rig.window.log[i], std::string("show ") + color + " " + rig.window.shown[i]);
    sum += std::stoll(rig.window.shown[i]);
  }
  EXPECT_EQ(rig.sleeper.waits.size(), 6u);
  EXPECT_EQ(rig.answers.take_all(), std::vector<Total>{sum});
}

TEST(NumberStream, MixedDrawsFollowTheRunningTotal) {
  Rig rig;
  for (int question = 0; question < 200; ++question) {
    rig.random.ranges.clear();
    rig.run_mix({.numbers = 30, .seconds_per_number = 0, .max_num = std::int64_t{100}});
    Total running = 0;
    for (std::size_t i = 0; i < 30; ++i) {
      const auto [low, high] = rig.random.ranges[i];
      EXPECT_EQ(high, 100);
      EXPECT_EQ(low, running > 100 ? -100 : -static_cast<std::int64_t>(running));
      running += std::stoll(rig.window.shown[i]);
      ASSERT_GE(running, 0);
    }
    EXPECT_EQ(rig.random.ranges.front(), std::make_pair(std::int64_t{0}, std::int64_t{100}));
    EXPECT_EQ(rig.answers.take_all(), std::vector<Total>{running});
    rig.window.shown.clear();
  }
}

TEST(NumberStream, SumDrawsFromZeroToTheLargestNumber) {
  Rig rig;
  rig.run_sum({.numbers = 50, .seconds_per_number = 0, .max_num = std::int64_t{7}});
  for (const auto& range : rig.random.ranges) EXPECT_EQ(range, std::make_pair(std::int64_t{0}, std::int64_t{7}));
}

TEST(NumberStream, LargestNumberZeroGivesZeros) {
  Rig rig;
  rig.run_mix({.numbers = 10, .seconds_per_number = 0, .max_num = std::int64_t{0}});
  rig.window.shown.pop_back();
  EXPECT_EQ(rig.window.shown, std::vector<std::string>(10, "0"));
  EXPECT_EQ(rig.answers.take_all(), std::vector<Total>{0});
}

TEST(NumberStream, HugeTotalsDoNotOverflow) {
  FakeWindow window;
  FakeSleeper sleeper;
  HighestRandom random;
  AnswerList answers;
  NumberStream stream(window, sleeper, random, answers);
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  run_question(stream, sleeper, Mode::running_sum, {.numbers = 4, .seconds_per_number = 0, .max_num = max});
  EXPECT_EQ(format_total(answers.take_all().at(0)), "36893488147419103228");
  run_question(stream, sleeper, Mode::mixed, {.numbers = 3, .seconds_per_number = 0, .max_num = max});
  EXPECT_EQ(format_total(answers.take_all().at(0)), "27670116110564327421");
}

TEST(NumberStream, IntegralDoubleLargestNumberCounts) {
  Rig rig;
  rig.run_sum({.numbers = 3, .seconds_per_number = 0, .max_num = 100.0});
  EXPECT_EQ(rig.random.ranges.back(), std::make_pair(std::int64_t{0}, std::int64_t{100}));
}

TEST(NumberStream, UndrawableLargestNumberAbandonsWithoutATotalAndSaysWhy) {
  const std::pair<Number, std::string> cases[] = {
      {std::int64_t{-1}, "练习中止：最大数值 -1 是负数"},
      {2.5, "练习中止：最大数值 2.5 不是整数"},
      {-3.0, "练习中止：最大数值 -3.0 是负数"},
      {1e300, "练习中止：最大数值 1e+300 太大，无法抽取"},
      {LongWhole{"10000000000000000000"}, "练习中止：最大数值 10000000000000000000 太大，无法抽取"},
      {LongWhole{"-10000000000000000000"}, "练习中止：最大数值 -10000000000000000000 是负数"},
      {std::numeric_limits<double>::quiet_NaN(), "练习中止：最大数值 NaN 不是有限的数"},
      {std::numeric_limits<double>::infinity(), "练习中止：最大数值 Infinity 不是有限的数"},
      // Only the start of a very long value, and no control a terminal would act on.
      {LongWhole{std::string(500000, '9')}, "练习中止：最大数值 " + std::string(64, '9') + "… 太大，无法抽取"},
  };
  for (const auto& [max, reason] : cases) {
    Rig rig;
    try {
      rig.run_mix({.numbers = 2, .seconds_per_number = 0, .max_num = to_value(max)});
      ADD_FAILURE() << reason << ": not abandoned";
    } catch (const PracticeAbandoned& abandoned) {
      EXPECT_EQ(abandoned.reason, reason);
    }
    EXPECT_TRUE(rig.window.shown.empty()) << reason;
    EXPECT_TRUE(rig.answers.take_all().empty()) << reason;
  }
}

// A screen whose grid a test sets and may change.
class FakeFrameClock final : public FrameClock {
 public:
  std::optional<FrameGrid> grid() const override { return screen; }
  SteadyClock::duration longest_refresh_period() const override {
    return stated_period.value_or(FrameClock::longest_refresh_period());
  }
  std::optional<FrameGrid> screen;
  std::optional<SteadyClock::duration> stated_period;
};

TEST(NumberStream, ChangesFollowTheScreensLatestGridAndStartEarlyByTheirDelay) {
  const auto period = std::chrono::microseconds(16667);
  FakeWindow window;
  FakeSleeper sleeper;
  RecordingRandom random;
  AnswerList answers;
  FakeFrameClock frames;
  frames.screen = FrameGrid{sleeper.now() - std::chrono::microseconds(3000), period};
  const auto first_blank = frames.screen->vblank;
  NumberStream stream(window, sleeper, random, answers, &frames);
  // Each change takes 1.5 ms to reach the screen; from the fourth number on the screen's grid is
  // measured 2 ms later than before.
  const auto delay = std::chrono::microseconds(1500);
  window.on_access = [&](const std::string& line) {
    if (!line.starts_with("show")) return;
    sleeper.stall(delay);
    if (window.shown.size() == 2) frames.screen->vblank += std::chrono::microseconds(2000);
  };
  QuestionPlan plan(sleeper.now(), 0.1, 5, frames.grid());
  stream.run(Mode::running_sum, {.numbers = 5, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
  ASSERT_EQ(sleeper.deadlines.size(), 6u);
  EXPECT_EQ(window.shown.back(), "写答案");
  for (std::size_t i = 0; i < sleeper.deadlines.size(); ++i) {
    // Where the change lands: its wait's end and then its delay, except the first, whose delay
    // was not known yet.
    const auto lands = sleeper.deadlines[i] + (i == 0 ? std::chrono::microseconds(0) : delay);
    const auto blank = i < 3 ? first_blank : frames.screen->vblank;
    const double frames_on =
        std::chrono::duration<double>(lands - blank).count() / std::chrono::duration<double>(period).count();
    EXPECT_NEAR(frames_on - std::floor(frames_on), 0.5, 1e-3) << "change " << i + 1 << " in the middle of its frame";
  }
  EXPECT_EQ(answers.take_all().size(), 1u);
}

TEST(NumberStream, AGridThatComesBeforeTheFirstNumberTimesTheWholeQuestion) {
  const auto period = std::chrono::microseconds(16667);
  for (const bool before_first : {true, false}) {
    SCOPED_TRACE(before_first ? "grid before the first number" : "grid after it");
    FakeWindow window;
    FakeSleeper sleeper;
    RecordingRandom random;
    AnswerList answers;
    FakeFrameClock frames;
    const FrameGrid grid{sleeper.now() - std::chrono::microseconds(3000), period};
    window.on_access = [&](const std::string& line) {
      if (line.starts_with("show")) frames.screen = grid;
    };
    // The grid comes while the question waits for its first number, or only with that number.
    sleeper.on_sleep = [&](std::size_t) {
      if (before_first) frames.screen = grid;
    };
    NumberStream stream(window, sleeper, random, answers, &frames);
    // The question began before the compositor had told the grid.
    QuestionPlan plan(sleeper.now(), 0.1, 3, std::nullopt);
    stream.run(Mode::running_sum, {.numbers = 3, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
    // A look for the grid just before the first number, then the three numbers and the prompt.
    ASSERT_EQ(sleeper.deadlines.size(), 5u);
    EXPECT_EQ(plan.on_frames(), before_first);
    for (std::size_t i = 1; i < sleeper.deadlines.size(); ++i) {
      const double frames_on = std::chrono::duration<double>(sleeper.deadlines[i] - grid.vblank).count() /
                               std::chrono::duration<double>(period).count();
      const bool mid_frame = std::abs(frames_on - std::floor(frames_on) - 0.5) < 1e-3;
      // Timed by the clock, 100 ms on from the start: 6.18 frames from this grid's blank.
      EXPECT_EQ(mid_frame, before_first) << "change " << i;
    }
  }
}

// The look for a grid before the first number comes as late as the screen allows: half of the
// period it states, or of the slowest plausible screen, before the number, and a millisecond.
TEST(NumberStream, TheFirstNumberLooksForTheGridHalfTheScreensLongestPeriodAhead) {
  using std::chrono::microseconds;
  for (const std::optional<SteadyClock::duration> stated :
       {std::optional<SteadyClock::duration>(microseconds(16667)), std::optional<SteadyClock::duration>()}) {
    FakeWindow window;
    FakeSleeper sleeper;
    RecordingRandom random;
    AnswerList answers;
    FakeFrameClock frames;
    frames.stated_period = stated;
    NumberStream stream(window, sleeper, random, answers, &frames);
    QuestionPlan plan(sleeper.now(), 0.1, 1, std::nullopt);
    stream.run(Mode::running_sum, {.numbers = 1, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
    ASSERT_EQ(sleeper.deadlines.size(), 3u);
    const auto ahead = stated.value_or(longest_plausible_refresh_period) / 2 + std::chrono::milliseconds(1);
    EXPECT_EQ(sleeper.deadlines[0], plan.change(1) - ahead);
  }
}

TEST(NumberStream, AimedJustAfterTheLatchNoChangeLandsBeforeItWhenTheFirstPaintsAreSlow) {
  using std::chrono::microseconds;
  struct Case {
    const char* name;
    microseconds period;
    double seconds_per_number;
    std::size_t slow_paints;  // the window's first paints, which take `slow`; the rest take 0.5 ms
    microseconds slow;
    // How long after the hand-over the worker runs again, where the window says when it handed
    // the change over.
    std::optional<microseconds> worker_back_after = std::nullopt;
  };
  const Case cases[] = {
      {"144 Hz, one slow paint", microseconds(6944), 0.125, 1, microseconds(5000)},
      // Slower than half the frame: set out early by them, the next change would come a frame early.
      {"50 Hz, two slow paints", microseconds(20000), 0.1, 2, microseconds(14000)},
      // The worker woken late from idle after every change: set out early by that too, every
      // change would come early.
      {"144 Hz, the worker back late", microseconds(6944), 0.125, 0, microseconds(0), microseconds(3000)},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    FakeSleeper sleeper;
    RecordingRandom random;
    AnswerList answers;
    FakeFrameClock frames;
    // The window system takes the picture at the blank.
    frames.screen = FrameGrid{sleeper.now() - microseconds(3000), c.period, microseconds(0)};
    NumberStream stream(window, sleeper, random, answers, &frames);
    std::vector<SteadyClock::time_point> landed;
    window.on_access = [&](const std::string& line) {
      if (!line.starts_with("show")) return;
      sleeper.stall(window.shown.size() <= c.slow_paints ? c.slow : microseconds(500));
      landed.push_back(sleeper.now());
    };
    if (c.worker_back_after) {
      window.times = [&] {
        const DisplayTimes times{.began = landed.back(), .painted = landed.back(), .handed_over = landed.back()};
        sleeper.stall(*c.worker_back_after);
        return times;
      };
    }
    QuestionPlan plan(sleeper.now(), c.seconds_per_number, 6, frames.grid());
    stream.run(Mode::running_sum,
               {.numbers = 6, .seconds_per_number = c.seconds_per_number, .max_num = std::int64_t{9}}, plan);
    ASSERT_EQ(landed.size(), 7u) << c.name;
    const auto frame_of = [&](SteadyClock::time_point at) {
      return std::floor(std::chrono::duration<double>(at - frames.screen->vblank).count() /
                        std::chrono::duration<double>(c.period).count());
    };
    for (std::size_t i = 0; i < landed.size(); ++i) {
      const auto change = static_cast<std::int64_t>(i + 1);
      EXPECT_GE(frame_of(landed[i]), frame_of(plan.change(change)))
          << c.name << ": change " << change << " came a frame early";
    }
  }
}

// A change that reaches the window system more than a number late (the UI thread held up) must
// not be painted over by the next at once: its number keeps its full time, by the clock and on
// the grid alike, and so does the prompt's hold.
TEST(NumberStream, AChangeThatReachesTheScreenLateStillShowsItsNumberItsFullTime) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const auto period = microseconds(16667);
  const SteadyClock::duration number_time = milliseconds(100);
  for (const bool on_grid : {false, true}) {
    // The fourth number, or the prompt; the first changes measure how long a change takes.
    for (const std::size_t held_up : {std::size_t{4}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(on_grid ? "on the grid" : "by the clock") + ", change " + std::to_string(held_up));
      FakeWindow window;
      FakeSleeper sleeper;
      RecordingRandom random;
      AnswerList answers;
      FakeFrameClock frames;
      if (on_grid) frames.screen = FrameGrid{sleeper.now() - microseconds(3000), period};
      NumberStream stream(window, sleeper, random, answers, &frames);
      std::vector<SteadyClock::time_point> landed;
      window.on_access = [&](const std::string& line) {
        if (!line.starts_with("show")) return;
        sleeper.stall(landed.size() + 1 == held_up ? milliseconds(130) : microseconds(500));
        landed.push_back(sleeper.now());
      };
      QuestionPlan plan(sleeper.now(), 0.1, 6, frames.grid());
      stream.run(Mode::running_sum, {.numbers = 6, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
      ASSERT_EQ(landed.size(), 7u);
      for (std::size_t i = 1; i < landed.size(); ++i) {
        EXPECT_GE(landed[i] - landed[i - 1], number_time - milliseconds(1)) << "number " << i << " shown too briefly";
      }
      // The next question's first number comes a number's time after its start.
      EXPECT_GE(plan.next_start(0.3) + number_time - landed.back(), milliseconds(399)) << "the prompt's hold";
    }
  }
}

// A display that takes changes ahead of time, on a screen that counts its blanks.
struct AheadRig {
  AheadRig() {
    window.takes_ahead = true;
    frames.screen = FrameGrid{.vblank = sleeper.now() - std::chrono::microseconds(3000),
                              .period = std::chrono::microseconds(16667),
                              .latch = SteadyClock::duration{},
                              .vblank_msc = 500};
  }
  // The blanks the changes were handed over for, as the window's log names them.
  std::vector<std::uint64_t> queued_blanks() const {
    std::vector<std::uint64_t> blanks;
    for (const std::string& line : window.log) {
      if (line.starts_with("queue")) blanks.push_back(std::stoull(line.substr(line.rfind(' ') + 1)));
    }
    return blanks;
  }
  FakeWindow window;
  FakeSleeper sleeper;
  RecordingRandom random;
  AnswerList answers;
  FakeFrameClock frames;
  NumberStream stream{window, sleeper, random, answers, &frames};
};

TEST(NumberStream, EachChangeIsHandedOverANumberAheadForItsBlankAndTheTotalRecordedAtThePrompt) {
  AheadRig rig;
  QuestionPlan plan(rig.sleeper.now(), 0.1, 4, rig.frames.grid());
  std::size_t totals_before_last_wait = 99;
  rig.sleeper.on_sleep = [&](std::size_t waits) {
    if (waits == 6) totals_before_last_wait = rig.answers.take_all().size();
  };
  rig.stream.run(Mode::running_sum, {.numbers = 4, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);

  std::vector<std::uint64_t> planned;
  for (std::int64_t i = 1; i <= 5; ++i) planned.push_back(plan.target_blank(i)->msc);
  EXPECT_EQ(rig.queued_blanks(), planned);
  EXPECT_EQ(planned.back() - planned.front(), 4u * 6) << "six frames a number";
  EXPECT_EQ(rig.window.shown.back(), "写答案");
  EXPECT_TRUE(std::none_of(rig.window.log.begin(), rig.window.log.end(),
                           [](const std::string& line) { return line.starts_with("show"); }));
  // Each change sets out a whole number before its moment; the last wait is for the prompt's
  // moment, after which its question's total is recorded.
  ASSERT_EQ(rig.sleeper.deadlines.size(), 6u);
  for (std::int64_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(rig.sleeper.deadlines[i - 1], plan.change(i) - plan.handover_lead()) << "change " << i;
  }
  EXPECT_EQ(rig.sleeper.deadlines.back(), plan.change(5));
  EXPECT_EQ(totals_before_last_wait, 0u);
  EXPECT_EQ(rig.answers.take_all().size(), 1u);
}

TEST(NumberStream, AStallLongerThanTheLeadMovesTheLaterChanges) {
  AheadRig rig;
  rig.window.on_access = [&](const std::string& line) {
    if (line.starts_with("queue") && rig.window.shown.size() == 2) rig.sleeper.stall(std::chrono::milliseconds(300));
  };
  QuestionPlan plan(rig.sleeper.now(), 0.1, 5, rig.frames.grid());
  rig.stream.run(Mode::running_sum, {.numbers = 5, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
  const auto blanks = rig.queued_blanks();
  ASSERT_EQ(blanks.size(), 6u);
  for (std::size_t i = 1; i < blanks.size(); ++i) EXPECT_GE(blanks[i] - blanks[i - 1], 6u) << "number " << i;
  // The number handed over after the stall still comes at a blank that had not passed.
  const double frames_on = std::chrono::duration<double>(rig.sleeper.now() - rig.frames.screen->vblank).count() /
                           std::chrono::duration<double>(rig.frames.screen->period).count();
  EXPECT_GT(static_cast<double>(blanks[2] - 500), frames_on - 6 * 4);
}

TEST(NumberStream, ADisplayThatTakesNothingAheadGetsEachChangeAtItsMoment) {
  AheadRig rig;
  rig.window.takes_ahead = false;
  QuestionPlan plan(rig.sleeper.now(), 0.1, 3, rig.frames.grid());
  rig.stream.run(Mode::running_sum, {.numbers = 3, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
  EXPECT_EQ(rig.window.shown.size(), 4u);
  EXPECT_TRUE(rig.queued_blanks().empty());
  for (std::int64_t i = 1; i <= 4; ++i) EXPECT_LE(plan.change(i) - rig.sleeper.deadlines[i], plan.handover_lead() / 2);
  EXPECT_EQ(rig.answers.take_all().size(), 1u);
}

// A window hidden on a screen that stops counting its blanks for it: nothing more is handed over
// for a blank, as the server would hold it until a count that no longer comes; the changes are
// made at their moments on the grid the question had, and the next question queues again.
TEST(NumberStream, AScreenThatStopsTellingItsBlanksGetsTheLaterChangesAtTheirMoments) {
  AheadRig rig;
  const auto screen = rig.frames.screen;
  rig.window.on_access = [&](const std::string& line) {
    if (line.starts_with("queue") && rig.window.shown.size() == 1) rig.frames.screen.reset();
  };
  QuestionPlan plan(rig.sleeper.now(), 0.1, 4, rig.frames.grid());
  rig.stream.run(Mode::running_sum, {.numbers = 4, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, plan);
  EXPECT_EQ(rig.queued_blanks().size(), 2u);
  EXPECT_EQ(rig.window.shown.size(), 5u);
  for (std::int64_t i = 3; i <= 5; ++i) EXPECT_EQ(rig.sleeper.deadlines[i - 1], plan.change(i)) << "change " << i;
  EXPECT_EQ(rig.answers.take_all().size(), 1u);

  rig.window.on_access = {};
  rig.frames.screen = screen;
  QuestionPlan next(rig.sleeper.now(), 0.1, 2, rig.frames.grid());
  rig.stream.run(Mode::running_sum, {.numbers = 2, .seconds_per_number = 0.1, .max_num = std::int64_t{9}}, next);
  EXPECT_EQ(rig.queued_blanks().size(), 5u);
}

TEST(NumberStream, AnInterruptedWaitAbandonsTheQuestion) {
  Rig rig;
  rig.sleeper.on_sleep = [&](std::size_t n) { rig.sleeper.interrupted = n == 2; };
  EXPECT_THROW(rig.run_sum({.numbers = 3, .seconds_per_number = 1, .max_num = std::int64_t{9}}), PracticeAbandoned);
  EXPECT_EQ(rig.window.shown.size(), 1u);
  EXPECT_TRUE(rig.answers.take_all().empty());
}

}  // namespace
}  // namespace sorvani

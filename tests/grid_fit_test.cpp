#include "frames/grid_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace sorvani {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::microseconds;

const SteadyClock::time_point origin = SteadyClock::time_point{} + std::chrono::hours(5);

// A screen of `hz` whose frame reports come `jitter_ms` off, every `every`-th frame.
struct Screen {
  double hz;
  double jitter_ms = 0;
  std::uint64_t every = 1;
  std::mt19937 random{7};

  SteadyClock::time_point blank(std::uint64_t frame) const {
    return origin + duration_cast<SteadyClock::duration>(duration<double>(static_cast<double>(frame) / hz));
  }
  SteadyClock::time_point report(std::uint64_t frame) {
    std::uniform_real_distribution<double> off(-jitter_ms, jitter_ms);
    return blank(frame) + duration_cast<SteadyClock::duration>(duration<double, std::milli>(off(random)));
  }
  // Feeds reports of frames first, first + every, ... up to `last`.
  void feed(GridFit& fit, std::uint64_t first, std::uint64_t last, SteadyClock::duration stated = {}) {
    for (std::uint64_t f = first; f <= last; f += every) fit.add(f, report(f), stated);
  }
};

double ms(SteadyClock::duration d) { return duration<double, std::milli>(d).count(); }

// How far the fitted grid puts a blank from the true one, in milliseconds.
double blank_error(const FrameGrid& grid, const Screen& screen, std::uint64_t frame, std::uint64_t last_reported) {
  const auto fitted = grid.vblank + static_cast<long>(frame - last_reported) * grid.period;
  return std::abs(ms(fitted - screen.blank(frame)));
}

TEST(GridFit, FitsPeriodAndPhaseThroughJitterAndSkippedFrames) {
  struct Case {
    const char* what;
    Screen screen;
    std::uint64_t frames;
  };
  Case cases[] = {
      {"steady 60 Hz", {.hz = 60}, 60},
      {"Xvfb's ±2 ms at 60 Hz", {.hz = 60, .jitter_ms = 2}, 300},
      {"±2 ms at 144 Hz, every seventh frame", {.hz = 144, .jitter_ms = 2, .every = 7}, 1440},
      {"±1 ms at 50 Hz, every third frame", {.hz = 50, .jitter_ms = 1, .every = 3}, 500},
      {"59.94 Hz", {.hz = 59.94, .jitter_ms = 0.5}, 300},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridFit fit;
    c.screen.feed(fit, 1000, 1000 + c.frames);
    const std::uint64_t last = 1000 + (c.frames / c.screen.every) * c.screen.every;
    const auto grid = fit.grid(c.screen.blank(last));
    ASSERT_TRUE(grid);
    EXPECT_NEAR(ms(grid->period), 1000 / c.screen.hz, 0.01);
    // A question later the planned blanks are still well inside their half frame.
    EXPECT_LT(blank_error(*grid, c.screen, last + 300, last), 1.0);
    // The reports' spread is told: three standard deviations of a uniform ±j is 1.73 j.
    EXPECT_NEAR(ms(grid->uncertainty), 1.73 * c.screen.jitter_ms, 0.25 * c.screen.jitter_ms + 0.01);
    // And how far the period may be off: as far as it is, and a small part of it.
    EXPECT_LE(std::abs(ms(grid->period) - 1000 / c.screen.hz), ms(grid->period_uncertainty) + 1e-6);
    EXPECT_LT(ms(grid->period_uncertainty), 0.01);
  }
}

// A clock that rests while nobody practises asks again when a practice starts: its first answer,
// where it lands on the grid fitted before, gives that grid at once, and the fit goes on with it.
// One off the grid, or after a silence so long that the fit can no longer tell, starts over.
TEST(GridFit, AReportAfterASilenceThatLandsOnTheFittedGridCarriesTheFitOn) {
  Screen screen{.hz = 60, .jitter_ms = 1};
  GridFit fit;
  screen.feed(fit, 0, 120);
  const auto before = fit.grid(screen.blank(120));
  ASSERT_TRUE(before);
  // Twenty seconds of rest.
  EXPECT_FALSE(fit.grid(screen.blank(1320)));
  EXPECT_FALSE(fit.add(1321, screen.report(1321)));
  const auto after = fit.grid(screen.blank(1321));
  ASSERT_TRUE(after);
  EXPECT_LT(blank_error(*after, screen, 1400, 1321), 1.0);
  EXPECT_LE(after->period_uncertainty, before->period_uncertainty) << "measured over twenty seconds now";

  // The window's count named other blanks meanwhile (another screen): measured anew.
  GridFit moved = fit;
  moved.add(2600, screen.blank(2600) + std::chrono::milliseconds(6));
  EXPECT_FALSE(moved.grid(screen.blank(2600)));
  // An hour's rest: too long to tell one blank from the next by the period as fitted.
  GridFit slept = fit;
  slept.add(1321 + 216000, screen.report(1321 + 216000));
  EXPECT_FALSE(slept.grid(screen.blank(1321 + 216000)));
}

TEST(GridFit, AReportFarOffIsLeftOutAndTheGridKept) {
  Screen screen{.hz = 60, .jitter_ms = 1};
  GridFit fit;
  screen.feed(fit, 0, 120);
  fit.add(121, screen.blank(121) + std::chrono::milliseconds(40));  // a timer that fired very late
  screen.feed(fit, 122, 150);
  const auto grid = fit.grid(screen.blank(150));
  ASSERT_TRUE(grid);
  EXPECT_LT(blank_error(*grid, screen, 400, 150), 1.0);
}

TEST(GridFit, NoGridUntilEnoughReportsNorAfterTheyStop) {
  Screen screen{.hz = 60};
  GridFit fit;
  screen.feed(fit, 0, 5);
  EXPECT_FALSE(fit.grid(screen.blank(5))) << "too few reports";
  screen.feed(fit, 6, 60);
  EXPECT_TRUE(fit.grid(screen.blank(60)));
  EXPECT_FALSE(fit.grid(screen.blank(60) + GridFit::stalled + std::chrono::milliseconds(1))) << "stalled";
}

// On a period the screen states, the first report gives a grid, its phase a guess until enough
// reports over enough time fit the period too.
TEST(GridFit, APeriodTheScreenStatesGivesAGridFromTheFirstReport) {
  Screen screen{.hz = 144};
  const auto stated = duration_cast<SteadyClock::duration>(duration<double>(1 / screen.hz));
  GridFit fit;
  fit.add(10, screen.blank(10), stated);
  const auto grid = fit.grid(screen.blank(10));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->period, stated);
  EXPECT_LT(blank_error(*grid, screen, 60, 10), 0.01);
  EXPECT_TRUE(fit.phase_guessed());
  screen.feed(fit, 11, 100, stated);
  EXPECT_FALSE(fit.phase_guessed()) << "fitted from 90 reports over 0.6 s";
  // Without a stated period a report or three are too few to fit.
  GridFit unstated;
  for (const std::uint64_t f : {10, 11, 13}) {
    unstated.add(f, screen.blank(f));
    EXPECT_FALSE(unstated.grid(screen.blank(f)));
  }
}

TEST(GridFit, RatesOutsideTwentyToFiveHundredHertzAreNotTrusted) {
  for (const double hz : {1.0, 10.0, 1000.0}) {
    Screen screen{.hz = hz};
    GridFit fit;
    for (std::uint64_t f = 0; f < 64; ++f) fit.add(f, screen.blank(f));
    EXPECT_FALSE(fit.grid(screen.blank(63))) << hz << " Hz";
  }
}

TEST(GridFit, ACounterThatJumpsBackOrAGridThatMovesStartsOver) {
  Screen screen{.hz = 60};
  GridFit fit;
  screen.feed(fit, 500, 560);
  ASSERT_TRUE(fit.grid(screen.blank(560)));
  // The window moved to another screen: its counter starts anew, its blanks elsewhere. The grid is
  // dropped, and the fit says so.
  EXPECT_TRUE(fit.add(3, screen.blank(561) + std::chrono::milliseconds(5)));
  EXPECT_FALSE(fit.grid(screen.blank(561)));
  // Reports after a silence start over with nothing to say: there was no grid to lose.
  Screen moved{.hz = 75};
  EXPECT_FALSE(fit.add(4, moved.blank(4) + std::chrono::seconds(10)));
  for (std::uint64_t f = 5; f < 80; ++f) EXPECT_FALSE(fit.add(f, moved.blank(f) + std::chrono::seconds(10)));
  const auto grid = fit.grid(moved.blank(79) + std::chrono::seconds(10));
  ASSERT_TRUE(grid);
  EXPECT_NEAR(ms(grid->period), 1000.0 / 75, 0.01);
}

}  // namespace
}  // namespace sorvani

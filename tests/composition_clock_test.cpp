/*
 * Feeds made-up compositor timings to grid_from_composition and checks which of them yield a grid,
 * where its blank lies on the steady clock and when it has a latch. The timings pair one counter
 * reading with one steady clock time, origin, so expected times follow from tick differences
 * alone. The last test puts a CompositionFrameClock in front of the same conversion, with a lambda
 * as the compositor.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frames/composition_frame_clock.h"

namespace sorvani {
namespace {

const SteadyClock::time_point origin = SteadyClock::time_point{} + std::chrono::hours(5);

double ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The compositor's timing, 10 MHz counter, with the steady clock read at counter tick `now`; it
// composed `compose_after` ticks after the last blank.
CompositionTiming timing(double hz, std::int64_t now, std::int64_t last_blank, std::int64_t compose_after = 5'000) {
  // One tick is 100 ns, so 10'000 ticks are a millisecond; at 60 Hz the period rounds to 166'667
  // ticks.
  constexpr std::int64_t frequency = 10'000'000;
  return {frequency, last_blank, last_blank + compose_after, std::llround(frequency / hz), now, origin};
}

TEST(CompositionGrid, TrustsOnlyAPlausibleAdvancingGridThatMatchesTheScreen) {
  struct Case {
    const char* what;
    CompositionTiming timing;
    // 0 stands for an unknown rate: 144 Hz timing is trusted with it, but not against a 60 Hz
    // screen.
    double screen_hz;
    bool trusted;
  };
  // A blank 5'000'000 ticks old is half a second old, about 30 periods at 60 Hz.
  const Case cases[] = {
      {"60 Hz, blank 4 ms ago", timing(60, 1'000'000'000, 1'000'000'000 - 40'000), 60, true},
      {"screen rate unknown", timing(144, 1'000'000'000, 1'000'000'000 - 1'000), 0, true},
      {"the fastest monitor's timing", timing(144, 1'000'000'000, 1'000'000'000 - 1'000), 60, false},
      {"the last blank stopped advancing", timing(60, 1'000'000'000, 1'000'000'000 - 5'000'000), 60, false},
      {"a period of 5 Hz", timing(5, 1'000'000'000, 1'000'000'000 - 1'000), 0, false},
      {"no period at all", {10'000'000, 0, 0, 0, 5, origin}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto grid = grid_from_composition(c.timing, c.screen_hz);
    ASSERT_EQ(grid.has_value(), c.trusted);
    if (!grid) continue;
    // For the first case 40'000 ticks have passed since the blank, which puts it 4 ms before
    // origin.
    const double ticks_ago = static_cast<double>(c.timing.counter_now - c.timing.last_vblank);
    EXPECT_NEAR(ms(origin - grid->vblank), ticks_ago / 10'000, 1e-6) << "the blank on the steady clock";
  }
}

// The compositor composes a little after each blank and takes what it shows then: that is the
// latch, where it falls within the frame after the last blank.
TEST(CompositionGrid, TheLatchIsTheLastCompositionAfterItsBlank) {
  const struct {
    const char* what;
    // In ticks after the blank: 200'000 is 20 ms, longer than the 16.67 ms period, so no latch is
    // expected.
    std::int64_t compose_after;
    std::optional<double> latch_ms;
  } cases[] = {
      {"half a millisecond after the blank", 5'000, 0.5},
      {"at the blank", 0, 0.0},
      {"before the blank (an older composition)", -20'000, std::nullopt},
      {"a frame or more after it", 200'000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto grid = grid_from_composition(timing(60, 1'000'000'000, 1'000'000'000 - 40'000, c.compose_after), 60);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->latch.has_value(), c.latch_ms.has_value());
    if (c.latch_ms) {
      EXPECT_NEAR(ms(*grid->latch), *c.latch_ms, 1e-6);
    }
  }
}

TEST(CompositionGrid, TheClockAsksTheCompositorEachTimeAndFallsBackWhenItFails) {
  std::optional<CompositionTiming> answer = timing(60, 1'000'000'000, 1'000'000'000 - 40'000);
  // The lambda holds `answer` by reference, so the reset below changes what the clock is told on
  // its next call.
  CompositionFrameClock clock([&] { return answer; });
  ASSERT_TRUE(clock.grid());
  EXPECT_NEAR(ms(clock.grid()->period), 1000.0 / 60, 1e-3);
  answer.reset();
  EXPECT_FALSE(clock.grid());
}

}  // namespace
}  // namespace sorvani

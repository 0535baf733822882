/*
 * Raw counter ticks become a grid on the steady clock: implausible readings are turned away first,
 * then the last blank anchors the grid, and a latch is added only when the last composition falls
 * within the frame after that blank.
 */
#include "frames/composition_grid.h"

#include <cmath>

namespace sorvani {

std::optional<FrameGrid> grid_from_composition(const CompositionTiming& timing, double screen_hz) {
  if (timing.counter_frequency <= 0 || timing.refresh_period <= 0) return std::nullopt;
  const auto ticks = [&](std::int64_t count) {
    return std::chrono::duration<double>(static_cast<double>(count) / static_cast<double>(timing.counter_frequency));
  };
  const double period = ticks(timing.refresh_period).count();
  if (!plausible_refresh_period(std::chrono::duration<double>(period))) return std::nullopt;
  // For a 60 Hz screen, periods giving 57 to 63 Hz pass; a rate of 0 skips the check.
  if (screen_hz > 0 && std::abs(1 / period - screen_hz) > screen_hz / 20) return std::nullopt;
  // The last blank lies within two frames of now; one further back has stopped advancing.
  const std::int64_t since_blank = timing.counter_now - timing.last_vblank;
  // A negative value means the reported blank is still ahead, accepted up to one period.
  if (since_blank < -timing.refresh_period || since_blank > 2 * timing.refresh_period) return std::nullopt;
  // The two clocks need not share an origin, so only the elapsed time is carried over.
  const auto vblank = timing.steady_now - std::chrono::duration_cast<SteadyClock::duration>(ticks(since_blank));
  FrameGrid grid{vblank, std::chrono::duration_cast<SteadyClock::duration>(ticks(timing.refresh_period))};
  const std::int64_t compose_after_blank = timing.last_compose - timing.last_vblank;
  // With 10,000 ticks a second and a period of 160, a composition 100 ticks after the blank gives
  // a 10 ms latch.
  if (compose_after_blank >= 0 && compose_after_blank < timing.refresh_period) {
    grid.latch = std::chrono::duration_cast<SteadyClock::duration>(ticks(compose_after_blank));
  }
  return grid;
}

}  // namespace sorvani

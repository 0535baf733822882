#pragma once

#include <cstdint>
#include <optional>

#include "drill/frame_grid.h"

namespace sorvani {

// What the Windows compositor says of its timing, on the performance counter's clock, with that
// clock and the steady clock read back to back to relate the two.
struct CompositionTiming {
  std::int64_t counter_frequency;  // ticks a second
  std::int64_t last_vblank;        // ticks
  std::int64_t last_compose;       // ticks: the compositor's last composition
  std::int64_t refresh_period;     // ticks
  std::int64_t counter_now;        // ticks, read right beside `steady_now`
  SteadyClock::time_point steady_now;
};

// The grid the compositor's timing gives, or nothing where it cannot be trusted: a period that
// is no plausible_refresh_period, one that differs from the screen's own refresh rate
// `screen_hz` (where known, above 0) by more than a twentieth (some systems time every screen by
// the fastest), or a last blank that stopped advancing. The compositor takes what it shows when
// it composes: where its last composition came within a frame after the last blank, that is the
// grid's latch.
std::optional<FrameGrid> grid_from_composition(const CompositionTiming& timing, double screen_hz);

// Asks Windows' compositor for its timing; nothing when it gives none. Built on Windows only.
std::optional<CompositionTiming> read_composition_timing();

}  // namespace sorvani

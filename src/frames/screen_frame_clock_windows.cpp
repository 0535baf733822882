/*
 * Gives the caller sole ownership of a clock fed by `read_composition_timing`.
 */
#include "frames/composition_frame_clock.h"

namespace sorvani {

std::unique_ptr<ScreenFrameClock> platform_frame_clock() {
  return std::make_unique<CompositionFrameClock>(read_composition_timing);
}

}  // namespace sorvani

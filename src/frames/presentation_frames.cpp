/*
 * Numbers presentations by their distance from a stored origin, rounded to whole refresh periods.
 */
#include "frames/presentation_frames.h"

#include <cmath>

namespace sorvani {

std::optional<std::uint64_t> PresentationFrames::frame_of(const Presentation& presentation) {
  if (!presentation.at_vertical_blank || presentation.refresh <= std::chrono::nanoseconds::zero()) {
    return std::nullopt;
  }
  // An earlier time also restarts at zero, since the unsigned cast needs a non-negative quotient.
  if (!origin_ || origin_->refresh != presentation.refresh || presentation.shown < origin_->shown) {
    origin_ = Origin{presentation.shown, presentation.refresh};
  }
  // At a 10 ms refresh, 29 ms past the origin gives 2.9, so frame 3.
  const double frames = static_cast<double>((presentation.shown - origin_->shown).count()) /
                        static_cast<double>(presentation.refresh.count());
  return static_cast<std::uint64_t>(std::llround(frames));
}

}  // namespace sorvani

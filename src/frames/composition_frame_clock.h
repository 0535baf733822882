#pragma once

#include <QMetaObject>
#include <atomic>
#include <functional>

#include "frames/composition_grid.h"
#include "frames/screen_frame_clock.h"

namespace sorvani {

// The refresh grid as the Windows compositor times it. A window painted by the raster engine
// reaches the screen at the compositor's next frame, so the compositor's grid is the screen's.
class CompositionFrameClock final : public ScreenFrameClock {
 public:
  using ReadTiming = std::function<std::optional<CompositionTiming>()>;

  // `read` asks the compositor: read_composition_timing on Windows; tests give a fake.
  explicit CompositionFrameClock(ReadTiming read);
  ~CompositionFrameClock() override;

  std::optional<FrameGrid> grid() const override;
  void watch(QWindow* window) override;
  void stop() override;

 private:
  ReadTiming read_;
  // The refresh rate of the window's screen, to check the compositor's period against.
  std::atomic<double> screen_hz_{0};
  QMetaObject::Connection screen_changes_;
};

}  // namespace sorvani

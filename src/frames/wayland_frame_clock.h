#pragma once

#include <QPointer>
#include <QWindow>

#include "frames/presentation_clock.h"
#include "frames/screen_frame_clock.h"

namespace sorvani {

// The refresh grid of the screen a window is on under a Wayland compositor: the window asks for
// presentation feedback on each change it paints, and the compositor's answers give the grid.
class WaylandFrameClock final : public ScreenFrameClock {
 public:
  explicit WaylandFrameClock(wl_display* display) : presentation_(display) {}

  std::optional<FrameGrid> grid() const override { return presentation_.grid(); }
  SteadyClock::duration longest_refresh_period() const override;
  void watch(QWindow* window) override;
  void window_will_repaint() override;
  bool learns_from_window_updates() const override { return true; }
  void stop() override;

  FeedbackTally tally() const { return presentation_.tally(); }

 private:
  PresentationClock presentation_;
  QPointer<QWindow> window_;
};

}  // namespace sorvani

#pragma once

#include <memory>

#include "drill/frame_grid.h"

class QWindow;

namespace sorvani {

// A frame clock that follows the screen one window of the program is on. watch() and stop() are
// called on the UI thread; grid() may be asked from any thread.
class ScreenFrameClock : public FrameClock {
 public:
  // Starts following `window`, which is shown. A second call while watching does nothing.
  virtual void watch(QWindow* window) = 0;
  // Stops following it; called before the window goes.
  virtual void stop() = 0;
};

// The frame clock of the platform the program runs on: the X server's Present extension on X11,
// the compositor's timing on Windows; none elsewhere (Wayland, offscreen), where numbers are
// timed by the clock alone.
std::unique_ptr<ScreenFrameClock> platform_frame_clock();

}  // namespace sorvani

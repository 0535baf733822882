#pragma once

#include <memory>

#include "drill/frame_grid.h"

class QWindow;

namespace sorvani {

// A frame clock that follows the screen one window of the program is on. Every call but grid() is
// made on the UI thread; grid() may be asked from any thread.
class ScreenFrameClock : public FrameClock {
 public:
  // Starts following `window`, which is shown. A second call for the same window does nothing.
  virtual void watch(QWindow* window) = 0;
  // Starts measuring the grid, where the clock must ask the display server to hear of its blanks:
  // when a practice is about to start, and for a moment when the main window gains the focus.
  // A clock that hears of them without asking needs nothing here.
  virtual void measure() {}
  // Stops asking: nobody is practising, and a program at rest asks the display server about no
  // blank (each keeps the screen's vblank interrupt and the processor awake). What was measured
  // is kept for the next measure(), which finds the grid again from its first answer.
  virtual void rest() {}
  // The window is about to paint a change and hand it to the window system. A clock that learns
  // the grid from the window's own updates asks to hear when this one is shown; others need not.
  virtual void window_will_repaint() {}
  // Whether the clock learns the grid only from the window's own updates, and so has none until
  // the window has drawn a few.
  virtual bool learns_from_window_updates() const { return false; }
  // Stops following the window and forgets its grid; called before the window goes.
  virtual void stop() = 0;
};

// The frame clock of the platform the program runs on: the X server's Present extension on X11,
// the compositor's presentation feedback on Wayland, the compositor's timing on Windows. None
// under XWayland, whose Present answers from a made-up grid, nor offscreen: there numbers are
// timed by the clock alone.
std::unique_ptr<ScreenFrameClock> platform_frame_clock();

}  // namespace sorvani

#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "frames/screen_frame_clock.h"

class QWidget;

namespace sorvani {

// Gives a frame clock that learns the screen's grid from the window's own updates (Wayland's)
// the updates it needs before a practice's first number: a pixel of the display drawn again as it
// stands, on a few frames in a row, each asking when it reached the screen. Nothing on screen
// changes.
class FrameClockPrimer final : public QObject {
  Q_OBJECT

 public:
  FrameClockPrimer(ScreenFrameClock& clock, QWidget& display, QObject* parent = nullptr);

  // Starts, where the clock learns from updates and has no grid yet; a second call while it runs
  // does nothing.
  void prime();
  // Stops before the practice changes the display itself: a repaint after that would draw the
  // change a second time.
  void stop();
  bool priming() const { return repaints_left_ > 0; }

 private:
  void repaint_once();

  ScreenFrameClock& clock_;
  QPointer<QWidget> display_;
  QTimer frame_timer_;
  int repaints_left_ = 0;
};

}  // namespace sorvani

#include "ui/frame_clock_primer.h"

#include <QScreen>
#include <QWidget>
#include <cmath>

namespace sorvani {

namespace {

// Three reports give a grid on the period the compositor states; the rest stand in for any that
// share a frame with another update, which the compositor then discards.
constexpr int repaints = 5;

}  // namespace

FrameClockPrimer::FrameClockPrimer(ScreenFrameClock& clock, QWidget& display, QObject* parent)
    : QObject(parent), clock_(clock), display_(&display) {
  frame_timer_.setTimerType(Qt::PreciseTimer);
  connect(&frame_timer_, &QTimer::timeout, this, &FrameClockPrimer::repaint_once);
}

void FrameClockPrimer::prime() {
  if (priming() || !clock_.learns_from_window_updates() || clock_.grid() || !display_) return;
  const QScreen* screen = display_->screen();
  const double hz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
  // A little over a frame, so that no two repaints fall in one frame.
  frame_timer_.setInterval(static_cast<int>(std::ceil(1000 / hz)) + 1);
  repaints_left_ = repaints;
  repaint_once();
  frame_timer_.start();
}

void FrameClockPrimer::stop() {
  repaints_left_ = 0;
  frame_timer_.stop();
}

void FrameClockPrimer::repaint_once() {
  if (!display_ || repaints_left_ == 0) {
    stop();
    return;
  }
  --repaints_left_;
  clock_.window_will_repaint();
  // One pixel is enough for an update the compositor shows, and the least to draw again.
  display_->repaint(0, 0, 1, 1);
}

}  // namespace sorvani

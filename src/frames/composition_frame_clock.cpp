/*
 * Each request for the grid reads the compositor's timing afresh and checks it against the refresh
 * rate last noted from the watched window's screen.
 */
#include "frames/composition_frame_clock.h"

#include <QScreen>
#include <QWindow>

namespace sorvani {

CompositionFrameClock::CompositionFrameClock(ReadTiming read) : read_(std::move(read)) {}

// The connected lambda holds `this`, and the window may outlive this clock.
CompositionFrameClock::~CompositionFrameClock() { stop(); }

std::optional<FrameGrid> CompositionFrameClock::grid() const {
  const auto timing = read_();
  if (!timing) return std::nullopt;
  return grid_from_composition(*timing, screen_hz_);
}

void CompositionFrameClock::watch(QWindow* window) {
  // While a connection is held, a further call changes nothing; stop() makes watching possible
  // again.
  if (screen_changes_) return;
  const auto note_refresh_rate = [this](QScreen* screen) { screen_hz_ = screen ? screen->refreshRate() : 0; };
  note_refresh_rate(window->screen());
  screen_changes_ = QObject::connect(window, &QWindow::screenChanged, window, note_refresh_rate);
}

void CompositionFrameClock::stop() {
  QObject::disconnect(screen_changes_);
  screen_changes_ = {};
}

}  // namespace sorvani

/*
 * One single-shot timer, restarted by input seen through an application-wide event filter, sets
 * the cursor flash time to zero when it runs out.
 */
#include "ui/cursor_blink_timeout.h"

#include <QApplication>
#include <QEvent>

namespace sorvani {

// Read before the timer can set zero, so the saved value is the one to restore.
CursorBlinkTimeout::CursorBlinkTimeout(std::chrono::milliseconds after) : flash_time_(QApplication::cursorFlashTime()) {
  timeout_.setSingleShot(true);
  timeout_.setInterval(after);
  connect(&timeout_, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
  qApp->installEventFilter(this);
  timeout_.start();
}

CursorBlinkTimeout::~CursorBlinkTimeout() { QApplication::setCursorFlashTime(flash_time_); }

bool CursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      // One key press can pass here several times, once per receiver; only the first after a
      // timeout changes the setting.
      if (QApplication::cursorFlashTime() != flash_time_) QApplication::setCursorFlashTime(flash_time_);
      // Restarting a timer asks nothing of the system until it fires.
      timeout_.start();
      break;
    default:
      break;
  }
  // The base returns false, so the input still reaches its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace sorvani

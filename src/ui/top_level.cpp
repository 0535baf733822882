#include "ui/top_level.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "ui/window_placement.h"

namespace sorvani {

namespace {

QPointer<QWidget>& main_window() {
  static QPointer<QWidget> window;
  return window;
}

// The window manager's frame is known only once a window is on screen. Until then the program
// assumes the frame it last saw, the same manager's for every window, which is exact from the
// second window on.
QMargins& last_seen_frame() {
  static QMargins frame;
  return frame;
}

// The screen's free area in Qt's logical pixels. On a scaled screen those are rounded from the
// screen's own pixels, and so is the frame, each by up to half a logical pixel; a logical pixel
// kept free on every side keeps the frame's last device pixel on the screen.
QRect free_area(const QScreen* screen) {
  const QRect available = screen->availableGeometry();
  return screen->devicePixelRatio() == 1 ? available : available.marginsRemoved({1, 1, 1, 1});
}

// The window's area with the window manager's frame around it; until that frame is known, with
// the frame last seen.
QRect framed(const QWidget* window) {
  const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
  return window->geometry().marginsAdded(frame.isNull() ? last_seen_frame() : frame);
}

// Where `window` goes at its `wanted` size: over the main window while that is shown, else over
// its own screen.
QRect placed(const QWidget* window, QSize wanted) {
  const QWidget* main = main_window();
  if (main && main != window && main->isVisible()) {
    return placed_geometry(wanted, last_seen_frame(), free_area(main->screen()), framed(main));
  }
  const QRect available = free_area(window->screen());
  return placed_geometry(wanted, last_seen_frame(), available, available);
}

// Places a shown window once more when it is first on screen, where its real frame, and the main
// window's, are known, and remembers the frame for the windows after it.
class FrameWatch final : public QObject {
 public:
  FrameWatch(QWidget* window, QSize wanted) : QObject(window), window_(window), wanted_(wanted) {
    window->windowHandle()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
      last_seen_frame() = window_->windowHandle()->frameMargins();
      const QRect geometry = placed(window_, wanted_);
      if (geometry != window_->geometry()) window_->setGeometry(geometry);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget* window_;
  QSize wanted_;
};

}  // namespace

void set_up_top_level(QWidget* window, const QString& name, const QString& title, QSize size) {
  window->setObjectName(name);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  window->resize(size);
}

void set_main_window(QWidget* window) { main_window() = window; }

void show_top_level(QWidget* window) {
  const QSize wanted = window->size();
  window->setGeometry(placed(window, wanted));
  window->show();
  new FrameWatch(window, wanted);
  // Qt shows a focus ring only once the keyboard has moved the focus, and forgets that whenever a
  // window is shown; from the start, a trainee pressing Enter or Space sees which button that
  // presses.
  window->setAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace sorvani

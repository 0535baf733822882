#include "ui/local_wait.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <future>
#include <vector>

#include "ui/top_level.h"

namespace sorvani {

namespace {

// The windows that UI-thread callers are waiting on, innermost last. One list for the whole
// program, as there is one UI thread: the waits nest in its one stack of event loops, whichever
// window started them (a warning of the main window, the answer window, a warning raised while
// the disclaimer is open), and closing the main window must end them all.
std::vector<QPointer<QWidget>>& waited_windows() {
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}

}  // namespace

void wait_until_closed(QWidget* window) {
  QPointer<QWidget> guard(window);
  QEventLoop loop;
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  waited_windows().push_back(guard);
  show_top_level(window);
  // The window may have been closed while it was being shown.
  if (guard) loop.exec();
  std::erase(waited_windows(), guard);
  std::erase(waited_windows(), nullptr);
}

void close_waiting_windows() {
  // Copied because closing one lets its caller return and change the list.
  const auto windows = waited_windows();
  for (const auto& window : windows) {
    if (window) window->close();
  }
}

bool open_and_wait(UiHandoff& handoff, std::function<QWidget*()> make) {
  if (QThread::currentThread() == handoff.thread()) {
    QWidget* window = make();
    if (!window) return false;
    wait_until_closed(window);
    return true;
  }
  // The request holds the only promise: if the UI thread drops the request unserved, or `make`
  // refuses, the promise goes with the request and the wait below ends as broken instead of
  // lasting for ever.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  handoff.post([closed = std::move(closed), make = std::move(make)] {
    QWidget* window = make();
    if (!window) return;
    QObject::connect(window, &QObject::destroyed, qApp, [closed] { closed->set_value(); });
    show_top_level(window);
  });
  try {
    done.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

}  // namespace sorvani

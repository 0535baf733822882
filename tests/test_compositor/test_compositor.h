#pragma once

#include <QTimer>
#include <QWaylandCompositor>
#include <QWaylandXdgDecorationManagerV1>
#include <QWaylandXdgShell>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "presentation_time.h"
#include "vblank_grid.h"

class QWaylandOutput;

namespace sorvani::testing {

// A Wayland compositor for tests and benchmarks, with a simulated screen that refreshes on an
// exact grid. It shows nothing: each commit of a surface counts as shown at the first blank after
// it, its presentation feedback says so, and a log line says when it came and at which blank it
// was shown, so that a watcher can count the frames each update stayed on screen. The newest
// window has the keyboard, and keys typed on the compositor's standard input go to it. Like KWin
// and the wlroots compositors, it offers to draw the windows' frames itself (xdg-decoration).
class TestCompositor : public QWaylandCompositor {
  Q_OBJECT

 public:
  struct Screen {
    double hz = 60;
    QSize size{1920, 1080};
  };
  // Listens on `socket` in XDG_RUNTIME_DIR. `log` takes one line per window title and per commit;
  // the compositor does not own it.
  TestCompositor(Screen screen, const QByteArray& socket, std::FILE* log);

  // Sends the key of that name (Return, Tab, space, Up, Down, 0-9) to the window with the
  // keyboard; false for a name it does not know.
  bool press(const QString& key);

 private:
  void window_opened(QWaylandXdgToplevel* toplevel);
  void committed(QWaylandSurface* surface);
  // Runs at each blank while anything waits for one: answers, then frame callbacks.
  void blank_came();
  void wait_for_next_blank();
  void focus_newest_window();

  VblankGrid grid_;
  std::FILE* log_;
  QWaylandXdgShell shell_;
  QWaylandXdgDecorationManagerV1 decorations_;
  std::unique_ptr<PresentationTime> presentation_;
  std::vector<QWaylandSurface*> windows_;
  // Surfaces whose frame callbacks wait for the next blank.
  std::vector<QWaylandSurface*> waiting_frame_;
  // What each surface's next commit changes, in the surface's own coordinates.
  std::map<QWaylandSurface*, QRect> damage_;
  QTimer blank_timer_;
};

}  // namespace sorvani::testing

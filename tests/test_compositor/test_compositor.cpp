/*
 * Turns each surface commit into a frame number on the grid, a log line and, at a blank, the
 * client's answers. A commit arrives by the redraw signal, is logged at once and arms a
 * single-shot timer. The timeout answers the presentation feedback, sends the frame callbacks and
 * arms the timer again only while something still waits. Surfaces are held here as bare pointers,
 * which the surfaceDestroyed handler removes.
 */
#include "test_compositor.h"

#include <QWaylandOutput>
#include <QWaylandOutputMode>
#include <QWaylandSeat>
#include <QWaylandSurface>
#include <cmath>
#include <map>
#include <optional>

namespace sorvani::testing {

namespace {

std::int64_t microseconds(VblankGrid::Clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
}

// Linux input event codes (linux/input-event-codes.h); the seat takes them as XKB keycodes, 8 on.
std::optional<uint> evdev_code(const QString& key) {
  // 0 needs its own entry, as its code, 11, comes after that of 9.
  static const std::map<QString, uint> codes = {
      {QStringLiteral("Return"), 28}, {QStringLiteral("Tab"), 15},   {QStringLiteral("space"), 57},
      {QStringLiteral("Up"), 103},    {QStringLiteral("Down"), 108}, {QStringLiteral("0"), 11},
  };
  if (const auto known = codes.find(key); known != codes.end()) return known->second;
  // 1 to 9 are the codes 2 to 10.
  if (key.size() == 1 && key[0] >= QLatin1Char('1') && key[0] <= QLatin1Char('9')) {
    return static_cast<uint>(key[0].digitValue() + 1);
  }
  return std::nullopt;
}

}  // namespace

TestCompositor::TestCompositor(Screen screen, const QByteArray& socket, std::FILE* log)
    : grid_(VblankGrid::Clock::now(), screen.hz), log_(log), shell_(this) {
  setSocketName(socket);
  // Clients draw in shared memory: the compositor shows nothing, so it needs no graphics.
  setUseHardwareIntegrationExtension(false);
  // create() opens the socket, so its name has to be set by now.
  create();
  decorations_.setExtensionContainer(this);
  decorations_.setPreferredMode(QWaylandXdgToplevel::ServerSideDecoration);
  decorations_.initialize();
  presentation_ = std::make_unique<PresentationTime>(display(), grid_);
  auto* output = new QWaylandOutput(this, nullptr);
  // The mode takes the rate in millihertz: 59.94 Hz becomes 59940.
  const QWaylandOutputMode mode(screen.size, static_cast<int>(std::lround(screen.hz * 1000)));
  output->addMode(mode, true);
  output->setCurrentMode(mode);
  setDefaultOutput(output);
  connect(&shell_, &QWaylandXdgShell::toplevelCreated, this,
          [this](QWaylandXdgToplevel* toplevel, QWaylandXdgSurface*) { window_opened(toplevel); });
  connect(this, &QWaylandCompositor::surfaceCreated, this, [this](QWaylandSurface* surface) {
    // Only the bounding rectangle is kept: 10x10 changes at (0, 0) and (90, 0) count as 100x10.
    connect(surface, &QWaylandSurface::damaged, this,
            [this, surface](const QRegion& damage) { damage_[surface] = damage.boundingRect(); });
    connect(surface, &QWaylandSurface::redraw, this, [this, surface] { committed(surface); });
    connect(surface, &QWaylandSurface::surfaceDestroyed, this, [this, surface] {
      std::erase(waiting_frame_, surface);
      damage_.erase(surface);
      std::erase(windows_, surface);
      // If the window that went had the keyboard, the newest one left gets it.
      focus_newest_window();
    });
  });
  blank_timer_.setSingleShot(true);
  blank_timer_.setTimerType(Qt::PreciseTimer);
  connect(&blank_timer_, &QTimer::timeout, this, &TestCompositor::blank_came);
}

bool TestCompositor::press(const QString& key) {
  const auto code = evdev_code(key);
  if (!code) return false;
  // Return, 28, goes out as 36. The result says only that the name is known, whether or not a
  // window is open.
  defaultSeat()->sendKeyPressEvent(*code + 8);
  defaultSeat()->sendKeyReleaseEvent(*code + 8);
  return true;
}

void TestCompositor::window_opened(QWaylandXdgToplevel* toplevel) {
  QWaylandSurface* surface = toplevel->xdgSurface()->surface();
  windows_.push_back(surface);
  connect(toplevel, &QWaylandXdgToplevel::titleChanged, this, [this, toplevel, surface] {
    std::fprintf(log_, "window %p %s\n", static_cast<void*>(surface), qPrintable(toplevel->title()));
    std::fflush(log_);
  });
  // The window's own size, shown active.
  toplevel->sendConfigure(QSize(0, 0), QList<QWaylandXdgToplevel::State>{QWaylandXdgToplevel::ActivatedState});
  focus_newest_window();
}

void TestCompositor::focus_newest_window() {
  if (!windows_.empty()) defaultSeat()->setKeyboardFocus(windows_.back());
}

void TestCompositor::committed(QWaylandSurface* surface) {
  const auto now = VblankGrid::Clock::now();
  const std::int64_t frame = grid_.showing(now);
  presentation_->committed(surface, frame);
  // Taking the damage leaves an empty rectangle, so a commit that changes nothing is logged as 0x0
  // and not with the damage of the one before.
  const QRect damage = std::exchange(damage_[surface], {});
  std::fprintf(log_, "commit %p at %lld shown %lld at %lld damage %dx%d of %dx%d\n", static_cast<void*>(surface),
               static_cast<long long>(microseconds(now)), static_cast<long long>(frame),
               static_cast<long long>(microseconds(grid_.blank(frame))), damage.width(), damage.height(),
               surface->destinationSize().width(), surface->destinationSize().height());
  std::fflush(log_);
  // A surface that commits twice before a blank is listed once.
  if (std::find(waiting_frame_.begin(), waiting_frame_.end(), surface) == waiting_frame_.end()) {
    waiting_frame_.push_back(surface);
  }
  wait_for_next_blank();
}

void TestCompositor::wait_for_next_blank() {
  if (blank_timer_.isActive()) return;
  if (waiting_frame_.empty() && !presentation_->answers_due()) return;
  const auto now = VblankGrid::Clock::now();
  const auto next = grid_.blank(grid_.frame_at(now) + 1);
  // Rounded up, as a timer that fires early still finds the frame before: 16.2 ms to go becomes
  // 17, while 16 would end short of the blank and leave its feedback unanswered.
  blank_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(next - now));
}

void TestCompositor::blank_came() {
  // Read from the clock and not counted, so that blanks missed by a late timer are caught up with.
  const std::int64_t frame = grid_.frame_at(VblankGrid::Clock::now());
  presentation_->blank_came(frame);
  // The list is emptied before the loop, so a surface that commits afterwards waits for a later
  // blank. frameStarted has to come first: it readies the callbacks that sendFrameCallbacks sends.
  for (QWaylandSurface* surface : std::exchange(waiting_frame_, {})) {
    surface->frameStarted();
    surface->sendFrameCallbacks();
  }
  wait_for_next_blank();
}

}  // namespace sorvani::testing

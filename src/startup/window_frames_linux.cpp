#include <QString>
#include <QtGlobal>

#include "frames/wayland_module.h"
#include "startup/window_frames.h"

namespace sorvani {

namespace {

// Qt's own switch for the frames it draws on Wayland.
constexpr char qt_draws_no_frames[] = "QT_WAYLAND_DISABLE_WINDOWDECORATION";

// Whether Qt may pick its Wayland platform: one the user named, or the default in a session
// that has a compositor.
bool may_run_on_wayland() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) return platform.startsWith(QLatin1String("wayland"));
  return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

}  // namespace

void leave_window_frames_to_a_compositor_that_draws_them() {
  if (qEnvironmentVariableIsSet(qt_draws_no_frames) || !may_run_on_wayland()) return;
  if (compositor_draws_window_frames()) qputenv(qt_draws_no_frames, "1");
}

}  // namespace sorvani

#pragma once

#include <QDir>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "frames/screen_frame_clock.h"
#include "settings/trusted_walk_unix.h"

// The Wayland frame clock is a module of its own, loaded only when the program runs on Wayland,
// so that the program starts where no Wayland library is installed, and X11 start-up does not
// load one.

// The module's entry point: a new frame clock on the application's Wayland connection, owned by
// the caller, or null when the application has none.
extern "C" sorvani::ScreenFrameClock* sorvani_wayland_frame_clock();
// Its second: whether the compositor the toolkit will connect to draws the windows' frames itself
// (it offers xdg-decoration, as KWin and the wlroots compositors do). Needs no application.
extern "C" bool sorvani_compositor_draws_window_frames();

namespace sorvani {

// Why no clock came of the module installed with the program.
struct ModuleRefusal {
  enum class Reason {
    not_built,          // this build has no Wayland clock to load
    no_program_folder,  // the program's own file is gone (run through a descriptor): no folder to look in
    not_found,          // no module in the folders it is looked for in
    untrusted,          // the walk to the module, or the module, is not to be trusted: `untrusted`
    not_opened,         // the system would not open it: `error`
    not_loaded,         // the dynamic loader refused it: `loader_words`, its own
    no_connection,      // loaded, but Qt gives no Wayland connection
  };
  Reason reason;
  // The module's path, where one was found.
  QString path = {};
  std::optional<Untrusted> untrusted = std::nullopt;
  int error = 0;
  QString loader_words = {};
};

// The clock from the module installed with the program, or null and why: a refusal for each
// folder that holds a module, or the one reason where none was looked at.
struct LoadedClock {
  std::unique_ptr<ScreenFrameClock> clock;
  std::vector<ModuleRefusal> why_not;
};
LoadedClock load_wayland_frame_clock();
// The same for a program in `program_folder`.
LoadedClock load_wayland_frame_clock(const QDir& program_folder);

// The folder of the program's own file, as the kernel names it; none where that file is gone,
// as for a program run through a descriptor, whose path then names nothing to look beside.
std::optional<QDir> program_folder();

// The words for `why_not`, as the program says them on its error output.
QString words_for(const std::vector<ModuleRefusal>& why_not);

// Whether the Wayland compositor the program will run on draws the windows' frames itself, asked
// through the module installed with the program; false where there is none, or no compositor.
// Needs no application object.
bool compositor_draws_window_frames();

}  // namespace sorvani

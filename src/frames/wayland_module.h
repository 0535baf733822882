#pragma once

#include <QDir>
#include <QString>
#include <memory>

#include "frames/screen_frame_clock.h"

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

// The clock from the module installed with the program, or null and why.
struct LoadedClock {
  std::unique_ptr<ScreenFrameClock> clock;
  QString why_not;
};
LoadedClock load_wayland_frame_clock();
// The same for a program in `program_folder`.
LoadedClock load_wayland_frame_clock(const QDir& program_folder);

// Whether the Wayland compositor the program will run on draws the windows' frames itself, asked
// through the module installed with the program; false where there is none, or no compositor.
// Needs no application object.
bool compositor_draws_window_frames();

}  // namespace sorvani

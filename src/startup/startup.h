#pragma once

#include <QString>
#include <QWidget>

namespace sorvani {

// The main window's title: "Sorvani", the program's version, the credit and the address.
QString main_title();

class ChangeLog;

// Tells the user, in a warning window, that the settings file did not read: kept as `copy` with
// the defaults in use, or, with ten copies there already (`no_room_for_copy`), left as it is.
// The window, or null where there is nothing to tell.
QWidget* announce_unreadable_settings(const QString& copy, bool no_room_for_copy);

// What a run may differ in; the program always runs with the defaults, a benchmark with others.
struct RunOptions {
  // Lifts the practice's threads where the system grants it.
  bool raise_priority = true;
  // Takes the stages of every change of the number display.
  ChangeLog* changes = nullptr;
};

// What Qt must be told before the application object exists: to load its plugins from its own
// installation only, and on Wayland whether to leave the windows' frames to the compositor.
void prepare_for_application();

// The whole run: settings, disclaimer, main window, event loop. Returns the exit code.
int run_program(const RunOptions& options = {});

}  // namespace sorvani

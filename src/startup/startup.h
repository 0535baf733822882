#pragma once

#include <QString>

namespace sorvani {

// The main window's title: "Sorvani", the program's version, the credit and the address.
QString main_title();

class ChangeLog;

// What a run may differ in; the program always runs with the defaults, a benchmark with others.
struct RunOptions {
  // Lifts the practice's threads where the system grants it.
  bool raise_priority = true;
  // Takes the stages of every change of the number display.
  ChangeLog* changes = nullptr;
};

// The whole run: settings, disclaimer, main window, event loop. Returns the exit code.
int run_program(const RunOptions& options = {});

}  // namespace sorvani

#pragma once

#include <QString>

namespace sorvani {

// The main window's title: "Sorvani", the program's version, the credit and the address.
QString main_title();

// The whole run: settings, disclaimer, main window, event loop. Returns the exit code.
int run_program();

}  // namespace sorvani

#pragma once

#include <QString>

#include "settings/settings_record.h"

namespace sorvani {

// The main window's title: "Sorvani", the version of the settings, the credit and the address.
QString main_title(const SettingsRecord& settings);

// The whole run: settings, disclaimer, main window, event loop. Returns the exit code.
int run_program();

}  // namespace sorvani

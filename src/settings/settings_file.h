#pragma once

#include <QString>

#include "settings/settings_record.h"

namespace sorvani {

// The settings file lives in the working directory, under this relative name.
QString settings_path();

// The one writer of the settings file. Replaces the file as a whole, so a failed write (full
// disk, read-only folder) leaves the previous file untouched; false when the write failed.
bool dump_json(const SettingsRecord& iniDict);

// Reads the settings file at start-up. A file that is missing, unreadable, not a JSON object or
// not of this version is replaced by the defaults, which are then used.
SettingsRecord load_settings();

}  // namespace sorvani

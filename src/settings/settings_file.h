#pragma once

#include <QString>

#include "settings/settings_record.h"

namespace sorvani {

// The settings file lives in the working directory, under this relative name.
QString settings_path();

// The one writer of the settings file; false when the file could not be written, and then the
// previous file is left byte for byte as it was. Replaces the file as a whole through a temporary
// file; where the folder takes no new files but the file is writable, writes over it in place.
bool dump_json(const SettingsRecord& settings);

// Reads the settings file at start-up. A file that is missing, unreadable, not a JSON object or
// not of this version is replaced by the defaults, which are then used.
SettingsRecord load_settings();

}  // namespace sorvani

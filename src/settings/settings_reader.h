#pragma once

#include <optional>
#include <string_view>

#include "settings/settings_record.h"

namespace sorvani {

// Parses the settings file's bytes: UTF-8 JSON (plus the bare tokens NaN, Infinity and
// -Infinity) whose top-level value is an object. Nothing when the bytes are not that; the
// version is not checked here.
std::optional<SettingsRecord> parse_settings(std::string_view bytes);

}  // namespace sorvani

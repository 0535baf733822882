#pragma once

#include <string>
#include <string_view>

#include "settings/settings_record.h"

namespace sorvani {

// Thrown on the practice worker when the practice cannot go on: the main window is gone, a wait
// was cut short by closing, or a tuning value from the settings file cannot be used. The practice
// ends there without a warning; `reason`, when there is one, is the line it leaves on standard
// error to say which value stopped it.
struct PracticeAbandoned {
  std::string reason;
};

// Stops the practice at a tuning value from the settings file that cannot serve, naming it, its
// value as the file holds it (its start only, where it is long), and why.
PracticeAbandoned unusable(std::string_view name, const SettingsValue& value, std::string_view why);

// Said of a tuning value that the file holds as something other than a number.
inline constexpr std::string_view not_a_number = "不是数值";

}  // namespace sorvani

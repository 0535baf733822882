#pragma once

#include <string>
#include <string_view>

#include "drill/sleeper.h"
#include "settings/settings_record.h"

namespace sorvani {

// Thrown on the practice worker when the practice cannot go on: the main window is gone, a wait
// was cut short by closing, or a tuning value from the settings file cannot be used. Only in the
// last case does the practice say why: `reason` is the line it leaves on standard error, and
// `advice` what the warning window tells the trainee.
struct PracticeAbandoned {
  std::string reason;
  std::string advice;
};

// Stops the practice at a tuning value from the settings file that cannot serve, naming it, its
// value as the file holds it (its start only, where it is long), why, and what it `must_be`.
PracticeAbandoned unusable(std::string_view name, const SettingsValue& value, std::string_view why,
                           std::string_view must_be);

// Waits with `sleeper` until `moment`; a wait cut short, as closing the main window cuts it,
// abandons the practice.
void sleep_or_abandon(Sleeper& sleeper, SteadyClock::time_point moment);

// Said of a tuning value that the file holds as something other than a number.
inline constexpr std::string_view not_a_number = "不是数值";

}  // namespace sorvani

#pragma once

#include "settings/settings_record.h"

namespace sorvani {

// What a run of the program holds for its practices: the settings record in memory, which every
// practice reads its values from and every save replaces, and whether the user accepted the
// disclaimer.
struct Session {
  // The session of a run that loaded `loaded`.
  explicit Session(SettingsRecord loaded = SettingsRecord::defaults()) : settings(std::move(loaded)) {}

  SettingsRecord settings;
  // No practice runs until this is set, only by the disclaimer's accept button, before any
  // practice worker exists.
  bool disclaimer_accepted = false;
};

}  // namespace sorvani

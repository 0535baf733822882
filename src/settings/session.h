#pragma once

#include "settings/settings_record.h"

namespace sorvani {

// What a run of the program holds for its practices: the settings record in memory, and whether
// the user accepted the disclaimer.
struct Session {
  // The session of a run that loaded `loaded`.
  explicit Session(SettingsRecord loaded = SettingsRecord::defaults()) : settings(std::move(loaded)) {}

  SettingsRecord settings;
  // From "最大数值" and "每两道题之间的间隔时长": read at start-up and again by every save, which
  // keeps what the user has edited in the file meanwhile. Kept as the file holds them, of whatever
  // kind, so that every save writes them back unchanged.
  SettingsValue max_num = settings.value_or_default(keys::max_num);
  SettingsValue period = settings.value_or_default(keys::pause);
  // No practice runs until this is set, only by the disclaimer's accept button, before any
  // practice worker exists.
  bool disclaimer_accepted = false;
};

}  // namespace sorvani

#pragma once

#include "settings/settings_record.h"

namespace sorvani {

// The values start-up fixes for the whole run, and the settings record in memory.
struct Session {
  // The session of a run that loaded `settings`.
  static Session from(SettingsRecord settings) {
    Session session;
    session.max_num = settings.value_or_default(keys::max_num);
    session.period = settings.value_or_default(keys::period);
    session.settings = std::move(settings);
    return session;
  }

  // The settings record in memory ("iniDict" in the first versions).
  SettingsRecord settings = SettingsRecord::defaults();
  // Read once at start-up from "最大数值" and "每两道题之间的间隔时长" and constant afterwards;
  // kept as the file holds them, of whatever kind, so that every save writes them back unchanged.
  SettingsValue max_num = settings.value_or_default(keys::max_num);
  SettingsValue period = settings.value_or_default(keys::period);
  // True until the disclaimer is accepted; written only before any practice worker exists.
  bool deny = true;
};

}  // namespace sorvani

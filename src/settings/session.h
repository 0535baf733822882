#pragma once

#include "settings/settings_record.h"

namespace sorvani {

// The values start-up fixes for the whole run, and the settings record in memory.
struct Session {
  SettingsRecord settings = SettingsRecord::defaults();
  // Read once at start-up from "最大数值" and "每两道题之间的间隔时长"; constant afterwards.
  Number max_num = settings.number(keys::max_num);
  Number period = settings.number(keys::period);
  // True until the disclaimer is accepted; written only before any practice worker exists.
  bool deny = true;
};

}  // namespace sorvani

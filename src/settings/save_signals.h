#pragma once

namespace sorvani {

// Holds SIGTERM, SIGINT and SIGHUP off while a save of the settings file is under way: one that
// comes meanwhile acts once the save is done, so that a kill from the desktop, Ctrl+C or a closed
// terminal never leaves a half-made save or a temporary file behind. Outside saves they act at once,
// as they always would. Where the platform has no such signals it does nothing.
class SignalsWaitForSave {
 public:
  SignalsWaitForSave();
  ~SignalsWaitForSave();
  SignalsWaitForSave(const SignalsWaitForSave&) = delete;
  SignalsWaitForSave& operator=(const SignalsWaitForSave&) = delete;
};

}  // namespace sorvani

// Windows ends a program without signals a save could hold off.
#include "settings/save_signals.h"

namespace sorvani {

SignalsWaitForSave::SignalsWaitForSave() = default;
SignalsWaitForSave::~SignalsWaitForSave() = default;

}  // namespace sorvani

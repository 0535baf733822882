// Windows ends a program without signals a save could hold off.
#include "settings/save_signals.h"

namespace sorvani {

SignalsHeldForStep::SignalsHeldForStep() = default;
SignalsHeldForStep::~SignalsHeldForStep() = default;

bool wait_for_held_steps() { return true; }

}  // namespace sorvani

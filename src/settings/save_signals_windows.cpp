// Windows ends a program without signals a save could hold off.
#include "settings/save_signals.h"

namespace sorvani {

SignalsDeferredForStep::SignalsDeferredForStep() = default;
SignalsDeferredForStep::~SignalsDeferredForStep() = default;

bool wait_for_deferring_steps() { return true; }

}  // namespace sorvani

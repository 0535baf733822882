// Platforms where the program lifts no thread: practices run at the default priority.
#include "priority/platform_priority.h"

namespace sorvani {

std::unique_ptr<PracticePriority> platform_practice_priority() { return nullptr; }

}  // namespace sorvani

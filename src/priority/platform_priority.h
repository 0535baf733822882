#pragma once

#include <memory>

#include "drill/practice_priority.h"

namespace sorvani {

// The practice priority of the platform the program runs on, for the calling thread as the UI
// thread: real-time scheduling, or else a lower nice value, on Linux; the multimedia class
// scheduler and a raised thread priority on Windows.
std::unique_ptr<PracticePriority> platform_practice_priority();

}  // namespace sorvani

#pragma once

#include <functional>

namespace sorvani {

// Runs `work` once, on the UI thread, as soon as the first window of the program has painted
// and handed its picture to the window system: for what start-up need not wait for.
void after_first_paint(std::function<void()> work);

}  // namespace sorvani

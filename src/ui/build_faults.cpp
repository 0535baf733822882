#include "ui/build_faults.h"

#include <new>

namespace sorvani {

namespace {
// Program-wide, so that a test can make a step fail deep inside windows it builds only through
// the program's own calls (start-up, a button's command), with no seam in their constructors.
// Set and read on the UI thread only, where windows are built; empty in the program itself.
std::optional<BuildStep> failing_step;
}  // namespace

void fail_build_step(std::optional<BuildStep> step) { failing_step = step; }

void check_build_step(BuildStep step) {
  if (failing_step == step) throw std::bad_alloc();
}

}  // namespace sorvani

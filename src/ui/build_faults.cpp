#include "ui/build_faults.h"

#include <new>

namespace sorvani {

namespace {
// Windows are built on the UI thread only.
std::optional<BuildStep> failing_step;
}  // namespace

void fail_build_step(std::optional<BuildStep> step) { failing_step = step; }

void check_build_step(BuildStep step) {
  if (failing_step == step) throw std::bad_alloc();
}

}  // namespace sorvani

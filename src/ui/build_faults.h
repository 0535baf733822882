#pragma once

#include <optional>

namespace sorvani {

// The steps of building a window that can fail, each reported by a warning of its own.
enum class BuildStep { canvas, widgets, answer_window };

// A seam for tests: from now on, `step` fails as a failed allocation would, until another call
// clears it. The program itself never calls this.
void fail_build_step(std::optional<BuildStep> step);

// Called at the start of each step; throws std::bad_alloc where a test has made that step fail.
void check_build_step(BuildStep step);

}  // namespace sorvani

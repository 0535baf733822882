#pragma once

#include <sstream>

#include "drill/practice_runner.h"
#include "fake_window.h"
#include "support.h"

namespace sorvani::testing {

// A runner on fakes, with the disclaimer accepted; run_practice() runs on the test's own thread.
struct RunnerRig {
  TempWorkDir dir;
  Session session = accepted();
  FakeWindow window;
  FakeSleeper sleeper;
  RecordingRandom random;
  AnswerList answers;
  std::ostringstream trace;
  std::ostringstream errors;
  PracticeRunner runner{session, window, parts()};

  PracticeRunner::Parts parts() {
    return {.sleeper = sleeper, .random = random, .answers = answers, .options = {.trace = &trace, .errors = &errors}};
  }

  std::size_t next_question_lines() const {
    std::size_t lines = 0;
    for (std::size_t at = trace.str().find("下一题\n"); at != std::string::npos;
         at = trace.str().find("下一题\n", at + 1)) {
      ++lines;
    }
    return lines;
  }
};

}  // namespace sorvani::testing

#pragma once

#include <chrono>

namespace sorvani {

// How long a signal that ends the program may wait for a step of a save to finish. A step that
// takes longer (a stalled network or FUSE folder) is cut: the program must stay killable.
inline constexpr std::chrono::seconds longest_held_signal{2};

// Holds SIGTERM, SIGINT and SIGHUP off for the life of the object, around one step of a save
// that must not be cut half way (a name exchanged and checked, a file rewritten in place). One
// that comes meanwhile ends the program as it would have, once the step is done, or after
// `longest_held_signal` if the step is not done by then. Outside such steps they act at once, as
// they always would; one set to be ignored (as nohup does for SIGHUP) stays ignored. Where the
// platform has no such signals it does nothing.
class SignalsHeldForStep {
 public:
  SignalsHeldForStep();
  ~SignalsHeldForStep();
  SignalsHeldForStep(const SignalsHeldForStep&) = delete;
  SignalsHeldForStep& operator=(const SignalsHeldForStep&) = delete;
};

}  // namespace sorvani

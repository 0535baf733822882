#pragma once

#include <chrono>

namespace sorvani {

// How long a signal that ends the program may wait for a step of a save to finish. A step that
// takes longer (a stalled network or FUSE folder) is cut: the program must stay killable.
inline constexpr std::chrono::seconds longest_deferred_signal{2};

// Defers SIGTERM, SIGINT and SIGHUP for the life of the object, around one step of a save that
// must not be cut half way (a name exchanged and checked, a file rewritten in place): the thread
// in the step blocks them, and a handler on another thread keeps one that comes meanwhile (of
// several, the last), which then ends the program by its default action: once the last step
// under way on any thread is done, or `longest_deferred_signal` after the first of them came,
// whichever is first; later ones do not put that moment off. The bound is kept by a thread of the
// program's own, which no save ever runs on, so it holds whichever thread is stuck, the UI thread
// included, and no alarm of anyone's is used or cancelled. Outside such steps the signals take
// their default action at once. A signal that is ignored (as nohup does for SIGHUP) or handled by
// someone else is left alone. Where the platform has no such signals it does nothing.
class SignalsDeferredForStep {
 public:
  SignalsDeferredForStep();
  ~SignalsDeferredForStep();
  SignalsDeferredForStep(const SignalsDeferredForStep&) = delete;
  SignalsDeferredForStep& operator=(const SignalsDeferredForStep&) = delete;
};

// Waits until no step of a save is under way on any thread, `longest_deferred_signal` at the most;
// false where one still is. The program ending without a stuck save calls it first, so that it
// never cuts a step it could have let finish.
bool wait_for_deferring_steps();

}  // namespace sorvani

#pragma once

#include <cstdint>

#include "drill/frame_grid.h"

namespace sorvani {

// What the X11 frame clock needs of the X server: to hear, through the Present extension, when
// the blanks of one window begin (NotifyMSC, answered by CompleteNotify), and to wait for the
// answers without waking for anything else. The X server's link is a connection of the clock's
// own; tests give one of their own making.
class PresentNotifyLink {
 public:
  // The server's CompleteNotify of a NotifyMSC request: the request's serial, the blank it names
  // (its msc) and when that blank began (its ust, on the steady clock).
  struct Complete {
    std::uint32_t serial = 0;
    std::uint64_t msc = 0;
    SteadyClock::time_point ust{};
  };
  // What ended a wait.
  enum class Waited {
    completed,  // a CompleteNotify came
    timed_out,  // the deadline passed
    woken,      // wake() was called
    broken,     // the window or the connection is gone: no answer will come any more
  };

  virtual ~PresentNotifyLink() = default;
  // The clock the server stamps its blanks on.
  virtual SteadyClock::time_point now() const = 0;
  // Starts hearing of `window`'s blanks; false where the server refuses (the window is gone).
  virtual bool listen(std::uint32_t window) = 0;
  // Stops hearing of them; the window may be gone by then.
  virtual void stop_listening() = 0;
  // Asks to hear of the blank `target_msc`, or, where the window's count has passed it, of the
  // first after it for which msc % divisor == remainder (Present's NotifyMSC).
  virtual void notify_msc(std::uint32_t serial, std::uint64_t target_msc, std::uint64_t divisor,
                          std::uint64_t remainder) = 0;
  // Blocks until a CompleteNotify comes (then in `complete`), `deadline` passes, wake() is called
  // or the link breaks. Called on the clock's thread only, between listen() and stop_listening().
  virtual Waited wait(SteadyClock::time_point deadline, Complete& complete) = 0;
  // From any thread: ends the wait under way, or else the next one, at once.
  virtual void wake() = 0;
};

}  // namespace sorvani

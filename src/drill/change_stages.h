#pragma once

#include "drill/frame_grid.h"

namespace sorvani {

// The UI thread's part of one change of the number display: when it took the change up, when
// the paint ended, and when the painted pixels had been handed to the window system.
struct DisplayTimes {
  SteadyClock::time_point began{};
  SteadyClock::time_point painted{};
  SteadyClock::time_point handed_over{};
};

// One change of the number display on its way to the screen: whether its question's plan was
// on the grid, the moment the plan aimed it at, the moment the worker asked to wake at (early by as long as changes
// have lately taken), when the worker woke, and the UI thread's part.
struct ChangeStages {
  // Whether its question was planned on the screen's refresh grid, rather than timed by the clock.
  bool on_frames = false;
  // Whether it is handed to the display server ahead of time, for the blank that first shows it,
  // rather than made at its moment.
  bool ahead = false;
  SteadyClock::time_point aimed{};
  SteadyClock::time_point wake_aim{};
  SteadyClock::time_point woke{};
  DisplayTimes display;
};

// Takes the stages of every change of a practice, on the practice worker right after the change.
// The program keeps none; a benchmark compares them with when the display server reported each
// change, to see where a late one lost its time.
class ChangeLog {
 public:
  virtual ~ChangeLog() = default;
  virtual void record(const ChangeStages& change) = 0;
};

}  // namespace sorvani

#pragma once

namespace sorvani {

// Lifts the two threads a practice's timing rests on, the worker that times the numbers and the
// UI thread that draws them, above the rest of the machine while the questions run, as far as the
// system grants it to the user, and puts them back afterwards. A busy machine then delays a
// change far less often past the frame it was aimed at. Where nothing is granted the practice
// runs as it would anyway, without a word.
class PracticePriority {
 public:
  virtual ~PracticePriority() = default;
  // Called on the practice worker as the questions begin: lifts the calling thread and the UI
  // thread.
  virtual void raise() = 0;
  // Called on the practice worker when the questions end, however they end: both threads as
  // they were before raise().
  virtual void restore() = 0;
};

// Holds both threads raised for as long as it exists; does nothing without a priority.
class RaisedPriority {
 public:
  explicit RaisedPriority(PracticePriority* priority) : priority_(priority) {
    if (priority_) priority_->raise();
  }
  ~RaisedPriority() {
    if (priority_) priority_->restore();
  }
  RaisedPriority(const RaisedPriority&) = delete;
  RaisedPriority& operator=(const RaisedPriority&) = delete;

 private:
  PracticePriority* priority_;
};

}  // namespace sorvani

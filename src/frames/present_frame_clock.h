#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "frames/grid_fit.h"
#include "frames/screen_frame_clock.h"

struct xcb_connection_t;
struct xcb_special_event;

namespace sorvani {

// The refresh grid of the screen a window is on, from the X server's Present extension: a
// thread of its own asks, over Qt's own connection, to be told when frames of the window's
// screen begin, and fits the grid from the answers. The answers come through a queue of their
// own, so Qt's event reader never sees them.
class PresentFrameClock final : public ScreenFrameClock {
 public:
  // `connection` has the Present extension (trusted_x11_present).
  explicit PresentFrameClock(xcb_connection_t* connection);
  ~PresentFrameClock() override;

  std::optional<FrameGrid> grid() const override;
  void watch(QWindow* window) override;
  void stop() override;

 private:
  // What came of asking for a frame.
  enum class Outcome {
    answered,  // the frame and when it began
    stalled,   // no answer in GridFit::stalled
    stopped,   // the clock was stopped, or the connection broke
  };
  struct Answer {
    Outcome outcome;
    std::uint64_t frame = 0;
    SteadyClock::time_point began = {};
  };

  // The thread's body: asks for one frame after another until stopped, and fits the answers.
  void ask_frame_after_frame();
  // Asks to hear of a frame: the next one where `last_frame` is unknown, else one some way on.
  void ask_for_frame(std::uint32_t serial, std::optional<std::uint64_t> last_frame);
  // Waits for request `serial`'s answer, looking for it shortly before it is due where the grid
  // is known and earlier answers came.
  Answer await_answer(std::uint32_t serial, bool answered_before);
  // The answer to request `serial`, where it has come.
  std::optional<Answer> take_answer(std::uint32_t serial);

  xcb_connection_t* connection_;
  std::uint32_t window_ = 0;
  std::uint32_t event_context_ = 0;
  xcb_special_event* answers_ = nullptr;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  GridFit fit_;
};

}  // namespace sorvani

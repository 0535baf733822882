#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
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
  // The clock on `connection`, or null and why the server cannot give one.
  struct Made {
    std::unique_ptr<PresentFrameClock> clock;
    std::string_view why_not;
  };
  static Made on(xcb_connection_t* connection);
  explicit PresentFrameClock(xcb_connection_t* connection);
  ~PresentFrameClock() override;

  std::optional<FrameGrid> grid() const override;
  void watch(QWindow* window) override;
  void stop() override;

 private:
  // The thread's body: asks for one frame after another until stopped.
  void ask_frame_after_frame();
  // Waits, bounded, for the answer to request `serial`; false when stopped.
  bool await_answer(std::uint32_t serial, std::uint64_t& last_frame, bool& answered);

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

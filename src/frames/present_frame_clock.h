#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "frames/grid_fit.h"
#include "frames/present_notify_link.h"
#include "frames/screen_frame_clock.h"

namespace sorvani {

// The refresh grid of the screen a window is on, from the X server's Present extension: while it
// measures, a thread of its own asks to be told when blanks of the window begin, and fits the grid
// from the answers, asking for every frame until the grid is fitted and a few times a second
// after. Between answers the thread blocks on the link; at rest there is no thread at all.
class PresentFrameClock final : public ScreenFrameClock {
 public:
  explicit PresentFrameClock(std::unique_ptr<PresentNotifyLink> link);
  ~PresentFrameClock() override;

  std::optional<FrameGrid> grid() const override;
  // Follows `window`, which should be the very window the display's pictures are presented to:
  // the X server counts blanks for each window, by the monitor that window is on, and a target
  // is that window's count.
  void watch(QWindow* window) override;
  // The same for the X window `window`.
  void follow(std::uint32_t window);
  void measure() override;
  void rest() override;
  void stop() override;

 private:
  // What came of asking for a blank.
  enum class Outcome {
    answered,  // the blank and when it began
    stalled,   // no answer in GridFit::stalled
    stopped,   // the clock rests, or the window or the connection is gone
  };
  struct Answer {
    Outcome outcome;
    PresentNotifyLink::Complete complete = {};
  };

  // The thread's body: asks for one blank after another of `window` until stopped, and fits the
  // answers.
  void ask_frame_after_frame(std::uint32_t window);
  // Asks to hear of a blank: the next one where `last_msc` is unknown or the grid is not fitted
  // yet, else one some way on.
  void ask_for_frame(std::uint32_t serial, std::optional<std::uint64_t> last_msc);
  // Waits for request `serial`'s answer, passing over answers to earlier requests.
  Answer await_answer(std::uint32_t serial);
  bool stopping() const;

  std::unique_ptr<PresentNotifyLink> link_;
  std::uint32_t window_ = 0;
  std::thread thread_;

  mutable std::mutex lock_;
  bool stopping_ = false;
  // Kept while the clock rests, so that the first answer after it finds the grid again.
  GridFit fit_;
};

}  // namespace sorvani

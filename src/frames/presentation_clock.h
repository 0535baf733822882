#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "frames/grid_fit.h"
#include "frames/presentation_frames.h"

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_callback;
struct wl_callback_listener;
struct wl_surface;
struct wp_presentation;
// Always written `struct wp_presentation_feedback`: the protocol names a request so too.
struct wp_presentation_feedback;
struct wl_registry_listener;
struct wp_presentation_listener;
struct wp_presentation_feedback_listener;

namespace sorvani {

// How the compositor answered the updates the clock asked about.
struct FeedbackTally {
  int presented = 0;  // shown on the refresh grid, and fitted
  int refused = 0;    // shown, but not at a vertical blank or with no refresh period
  int discarded = 0;  // never shown: replaced by a later update, or the surface went
};

// The refresh grid of the screen a Wayland window is on, from the compositor's presentation
// feedback (wp_presentation): for each update the window asks about, the compositor tells when
// it turned into light. The clock binds wp_presentation on an event queue of its own and reads
// the answers on a thread of its own, so the toolkit's queue never sees them.
class PresentationClock {
 public:
  // `display` is the toolkit's connection, which outlives the clock. Why the clock has no grid,
  // where the compositor could have told one, is said once, in the log category sorvani.frames.
  explicit PresentationClock(wl_display* display);
  ~PresentationClock();
  PresentationClock(const PresentationClock&) = delete;
  PresentationClock& operator=(const PresentationClock&) = delete;

  // Starts listening; a second call while listening does nothing.
  void start();
  // Stops, and forgets the grid.
  void stop();

  // Asks to hear when the next update of `surface` reaches the screen. Called on the thread that
  // commits the surface's updates, before the commit, while the surface exists; does nothing
  // until the compositor's wp_presentation is bound, or while many answers are still due, and
  // then answers false.
  bool request_feedback(wl_surface* surface);

  // From the first answer on the period the compositor states; with a latch just after the
  // blank once enough answers measure where the blanks fall.
  std::optional<FrameGrid> grid() const;
  FeedbackTally tally() const;
  // The refresh period the compositor stated in its latest presented answer; zero before one.
  SteadyClock::duration stated_period() const;

  // Reports come only with the window's own updates, which a practice makes at least every
  // few seconds; a grid this long without one is no longer trusted.
  static constexpr std::chrono::milliseconds stalled{5000};

 private:
  static const wl_registry_listener registry_listener;
  static const wp_presentation_listener presentation_listener;
  static const wp_presentation_feedback_listener feedback_listener;
  static const wl_callback_listener globals_listener;

  // The thread's body: reads and dispatches the clock's queue until stopped.
  void read_answers();
  void presented(struct wp_presentation_feedback* feedback, const Presentation& presentation);
  void answered(struct wp_presentation_feedback* feedback);
  // Says why there is no grid, once for each reason.
  void say_once(bool& said, std::string_view why);

  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  // The display as seen from the clock's queue: objects made through it belong to that queue.
  wl_display* display_on_queue_ = nullptr;
  wl_registry* registry_ = nullptr;
  // Answered once the compositor has named every global it has.
  wl_callback* globals_named_ = nullptr;
  int wake_fd_ = -1;
  std::thread thread_;

  mutable std::mutex lock_;
  wp_presentation* presentation_ = nullptr;
  std::optional<clockid_t> presentation_clock_;
  std::set<struct wp_presentation_feedback*> awaited_;
  PresentationFrames frames_;
  GridFit fit_{stalled};
  FeedbackTally tally_;
  SteadyClock::duration stated_period_{};
  bool said_no_presentation_ = false;
  bool said_no_vertical_blank_ = false;
  bool said_grid_lost_ = false;
};

}  // namespace sorvani

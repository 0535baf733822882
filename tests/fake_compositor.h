#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

#include "drill/frame_grid.h"

struct wl_display;
struct wl_client;
struct wl_compositor;
struct wl_surface;

namespace sorvani::testing {

// How the fake compositor presents the updates it is given.
struct Presenting {
  double hz = 60;
  clockid_t clock = CLOCK_MONOTONIC;  // the presentation clock it announces and reports on
  bool vsync = true;                  // whether presentations are flagged VSYNC
  int frames_between = 1;             // blanks from one presented update to the next
  int miss_every = 0;                 // every n-th update misses its blank and shows at the next
  int late_every = 0;                 // every n-th presentation's time is reported `late_ms` late
  double late_ms = 0;
  int discard_every = 0;            // every n-th update is discarded instead
  bool offers_presentation = true;  // whether it has wp_presentation at all
};

// A Wayland compositor in the test process, on a thread of its own, with just wl_compositor,
// wl_surface and wp_presentation. It presents every committed update at a blank of an exact
// grid, counted from an absolute origin: the first blank at or after the update's commit, and
// at least `frames_between` after the one before. Presentations run ahead of real time, so a
// test sees many frames without waiting for them.
class FakeCompositor {
 public:
  explicit FakeCompositor(Presenting presenting);
  ~FakeCompositor();

  // The client's end of the connection, and a surface on it.
  wl_display* client() const { return client_display_; }
  wl_surface* surface() const { return surface_; }

  // The true grid, on the steady clock.
  FrameGrid truth() const;

  // Where the next update is presented; called on the compositor's thread.
  struct Answer {
    bool discard;
    std::chrono::nanoseconds shown;  // on the presentation clock
  };
  Answer next_answer();
  const Presenting& presenting() const { return presenting_; }

 private:
  Presenting presenting_;
  SteadyClock::time_point origin_;
  SteadyClock::duration period_;
  std::int64_t next_blank_ = 0;
  int updates_ = 0;

  wl_display* server_ = nullptr;
  wl_client* server_client_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  wl_display* client_display_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_surface* surface_ = nullptr;
};

}  // namespace sorvani::testing

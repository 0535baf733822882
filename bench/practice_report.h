#pragma once

// What the display benchmark's watchers print for one practice, however they saw it: from the
// moments the number display changed on the display server and the server's reports of its
// frames, how long each number, each "写答案" and each question stayed on screen, in milliseconds
// and in frames, against the frames the program planned.

#include <chrono>
#include <utility>
#include <vector>

namespace sorvani::bench {

// The practice the program was given.
struct PracticeShape {
  int numbers = 0;
  int questions = 0;
  double time_ms = 0;
  double pause_ms = 0;
  // The standard error of the program's benchmark build, with the stages of each change; or none.
  const char* stages = nullptr;
};

// What a watcher saw of it, as it saw it.
class SeenPractice {
 public:
  using Clock = std::chrono::steady_clock;

  // `one_paint_within`: how close draws must come to belong to one paint. An X server reports one
  // paint as several rectangles, a moment apart; a Wayland compositor takes a paint in one commit.
  explicit SeenPractice(std::chrono::milliseconds one_paint_within) : one_paint_within_(one_paint_within) {}

  // A part of the window, `width` × `height` of its `window_width` × `window_height`, reached the
  // server drawn anew at `at`. Smaller parts are a text cursor or a focus frame, the whole window
  // is the window shown again, and parts within `one_paint_within` are one change in pieces.
  void drawn(Clock::time_point at, int width, int height, int window_width, int window_height);
  // The server's report of one of its frames: its number, and when it began in microseconds of the
  // monotonic clock.
  void frame_began(double frame, double microseconds) { frame_reports_.emplace_back(frame, microseconds); }

  // When each change of the number display reached the server, on the monotonic clock.
  const std::vector<Clock::time_point>& changes() const { return changes_; }
  // For each change, how long after it (in ms) the server saw the display drawn again within the
  // same change: one paint may arrive in parts, but a part a frame or more later is a second paint.
  const std::vector<std::vector<double>>& later_draws_ms() const { return later_draws_ms_; }
  const std::vector<std::pair<double, double>>& frame_reports() const { return frame_reports_; }

 private:
  std::vector<Clock::time_point> changes_;
  std::vector<std::vector<double>> later_draws_ms_;
  std::vector<std::pair<double, double>> frame_reports_;
  std::chrono::milliseconds one_paint_within_;
  Clock::time_point last_draw_{};
};

void report_practice(const PracticeShape& shape, const SeenPractice& seen);

}  // namespace sorvani::bench

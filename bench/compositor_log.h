#pragma once
// The log of the tests' own compositor (tests/test_compositor), as the benchmarks' watchers read
// it while the compositor still writes it: "commit SURFACE at US shown FRAME at US damage WxH of
// WxH" for each commit of a surface.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace sorvani::bench {

// One commit: which surface, when it came and which blank first showed it (microseconds of the
// monotonic clock), and the part of the window it drew.
struct Commit {
  std::string surface;
  long long at_us;
  long long frame;
  long long frame_us;
  int width, height, window_width, window_height;
};

inline std::optional<Commit> parse_commit(const char* line) {
  char surface[64];
  Commit commit{};
  if (std::sscanf(line, "commit %63s at %lld shown %lld at %lld damage %dx%d of %dx%d", surface, &commit.at_us,
                  &commit.frame, &commit.frame_us, &commit.width, &commit.height, &commit.window_width,
                  &commit.window_height) != 8) {
    return std::nullopt;
  }
  commit.surface = surface;
  return commit;
}

// The compositor's log, read while the compositor still writes it, one whole line at a time. A
// line may be read before all of it is written (a write that crosses a page of the file can be
// seen half done): its start waits here for its end, and is never taken as a line of its own.
class GrowingLog {
 public:
  explicit GrowingLog(std::FILE* file) : file_(file) {}

  // The next whole line, or nothing at the log's end for now.
  std::optional<std::string> next_line() {
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, file_)) {
      partial_ += chunk;
      if (partial_.back() == '\n') return std::exchange(partial_, {});
    }
    // At the end for now: the log grows as the compositor writes.
    std::clearerr(file_);
    return std::nullopt;
  }

 private:
  std::FILE* file_;
  std::string partial_;
};

}  // namespace sorvani::bench

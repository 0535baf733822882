#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "frames/present_notify_link.h"

namespace sorvani::testing {

// An X server's Present, for one window on a 60 Hz screen whose blanks fall exactly on its grid,
// on a clock that moves only when the test moves it. A wait blocks the clock's thread until the
// blank it waits for has come by that clock, its deadline has passed, or it is woken. It counts
// every request and every wait, so that a test sees what the clock asks of the server.
class FakePresentLink final : public PresentNotifyLink {
 public:
  static constexpr std::chrono::microseconds period{16667};

  SteadyClock::time_point now() const override {
    const std::lock_guard guard(lock_);
    return now_;
  }
  bool listen(std::uint32_t window) override {
    const std::lock_guard guard(lock_);
    listened_.push_back(window);
    listening_ = true;
    return true;
  }
  void stop_listening() override {
    const std::lock_guard guard(lock_);
    listening_ = false;
    asked_.reset();
    changed_.notify_all();
  }
  void notify_msc(std::uint32_t serial, std::uint64_t target_msc, std::uint64_t, std::uint64_t) override {
    const std::lock_guard guard(lock_);
    // Present answers a target already past at once, with the blank that has come; 0 asks for the next.
    const std::uint64_t current = msc_at(now_);
    targets_.push_back(target_msc == 0 ? current + 1 : std::max(target_msc, current));
    asked_ = Asked{serial, targets_.back()};
  }
  Waited wait(SteadyClock::time_point deadline, Complete& complete) override {
    std::unique_lock guard(lock_);
    ++waits_;
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return woken_ || due() || now_ >= deadline; });
    waiting_ = false;
    if (woken_) {
      woken_ = false;
      return Waited::woken;
    }
    if (due()) {
      complete = {.serial = asked_->serial, .msc = asked_->target, .ust = blank(asked_->target)};
      asked_.reset();
      return Waited::completed;
    }
    return Waited::timed_out;
  }
  void wake() override {
    const std::lock_guard guard(lock_);
    woken_ = true;
    changed_.notify_all();
  }

  // Moves the clock on by `frames` frames, one at a time, each time until the clock's thread has
  // taken what came and waits again, or does not listen at all.
  void advance_frames(int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      std::unique_lock guard(lock_);
      now_ += period;
      changed_.notify_all();
      // Bounded, so that a broken expectation ends the test red rather than stuck.
      changed_.wait_for(guard, std::chrono::seconds(10), [&] { return !listening_ || (waiting_ && !due()); });
    }
  }
  // Waits until the clock's thread listens and waits with nothing due; false after ten seconds.
  bool wait_until_waiting() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return listening_ && waiting_ && !due(); });
  }

  // Every window listened to, every blank asked about (the next one's count where the request
  // asked for the next), and how many waits the clock's thread began.
  std::vector<std::uint32_t> listened() const {
    const std::lock_guard guard(lock_);
    return listened_;
  }
  std::vector<std::uint64_t> targets() const {
    const std::lock_guard guard(lock_);
    return targets_;
  }
  int waits() const {
    const std::lock_guard guard(lock_);
    return waits_;
  }
  bool listening() const {
    const std::lock_guard guard(lock_);
    return listening_;
  }

 private:
  struct Asked {
    std::uint32_t serial;
    std::uint64_t target;
  };
  static constexpr SteadyClock::time_point origin = SteadyClock::time_point{} + std::chrono::hours(3);
  static std::uint64_t msc_at(SteadyClock::time_point time) {
    return static_cast<std::uint64_t>((time - origin) / period);
  }
  static SteadyClock::time_point blank(std::uint64_t msc) { return origin + static_cast<std::int64_t>(msc) * period; }
  bool due() const { return listening_ && asked_ && msc_at(now_) >= asked_->target; }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> listened_;
  std::vector<std::uint64_t> targets_;
  int waits_ = 0;
  SteadyClock::time_point now_ = origin + 1000 * period + period / 3;
  std::optional<Asked> asked_;
  bool listening_ = false;
  bool waiting_ = false;
  bool woken_ = false;
};

}  // namespace sorvani::testing

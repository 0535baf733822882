#include "frames/present_frame_clock.h"

#include <QWindow>
#include <cmath>

namespace sorvani {

namespace {

// An X server without a compositor takes the window's pixels as they stand at the blank; one with
// a compositor (a desktop's) takes them late in the frame, when it composes. Either way a change
// that reaches the server just after a blank is shown at the next one.
constexpr SteadyClock::duration latch_after_blank{};

// Answers come this often once the grid is fitted: enough to follow it, few enough to cost nothing.
constexpr std::chrono::milliseconds between_answers{50};

}  // namespace

PresentFrameClock::PresentFrameClock(std::unique_ptr<PresentNotifyLink> link) : link_(std::move(link)) {}

PresentFrameClock::~PresentFrameClock() { stop(); }

std::optional<FrameGrid> PresentFrameClock::grid() const {
  const std::lock_guard guard(lock_);
  auto grid = fit_.grid(link_->now());
  if (grid) grid->latch = latch_after_blank;
  return grid;
}

void PresentFrameClock::watch(QWindow* window) { follow(static_cast<std::uint32_t>(window->winId())); }

void PresentFrameClock::follow(std::uint32_t window) {
  if (window == window_) return;
  const bool measuring = thread_.joinable();
  rest();
  window_ = window;
  {
    // Another window may be on another monitor, and counts blanks of its own.
    const std::lock_guard guard(lock_);
    fit_.clear();
  }
  if (measuring) measure();
}

void PresentFrameClock::measure() {
  if (window_ == 0 || thread_.joinable()) return;
  thread_ = std::thread([this, window = window_] { ask_frame_after_frame(window); });
}

void PresentFrameClock::rest() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  link_->wake();
  thread_.join();
  const std::lock_guard guard(lock_);
  stopping_ = false;
}

void PresentFrameClock::stop() {
  rest();
  window_ = 0;
  const std::lock_guard guard(lock_);
  fit_.clear();
}

bool PresentFrameClock::stopping() const {
  const std::lock_guard guard(lock_);
  return stopping_;
}

void PresentFrameClock::ask_frame_after_frame(std::uint32_t window) {
  if (!link_->listen(window)) return;
  std::optional<std::uint64_t> last_msc;
  for (std::uint32_t serial = 1;; ++serial) {
    ask_for_frame(serial, last_msc);
    const Answer answer = await_answer(serial);
    if (answer.outcome == Outcome::stopped) break;
    if (answer.outcome == Outcome::stalled) {
      // Asked again from the next blank. The fit stays: an answer that lands on it carries it on.
      last_msc.reset();
      continue;
    }
    last_msc = answer.complete.msc;
    const std::lock_guard guard(lock_);
    fit_.add(answer.complete.msc, answer.complete.ust);
  }
  link_->stop_listening();
}

void PresentFrameClock::ask_for_frame(std::uint32_t serial, std::optional<std::uint64_t> last_msc) {
  if (!last_msc) {
    // The first request, and one after a stall: the next blank.
    link_->notify_msc(serial, 0, 1, 0);
    return;
  }
  std::uint64_t frames_on = 1;
  if (const auto known = grid()) {
    frames_on =
        static_cast<std::uint64_t>(std::max<long long>(1, std::llround(std::chrono::duration<double>(between_answers) /
                                                                       std::chrono::duration<double>(known->period))));
  }
  link_->notify_msc(serial, *last_msc + frames_on, 0, 0);
}

PresentFrameClock::Answer PresentFrameClock::await_answer(std::uint32_t serial) {
  // A window on no monitor is answered once a second: that is a stall too.
  const auto give_up = link_->now() + GridFit::stalled;
  for (;;) {
    if (stopping()) return {Outcome::stopped};
    PresentNotifyLink::Complete complete;
    switch (link_->wait(give_up, complete)) {
      case PresentNotifyLink::Waited::completed:
        // Answers to earlier requests that came too late are passed over.
        if (complete.serial == serial) return {Outcome::answered, complete};
        break;
      case PresentNotifyLink::Waited::timed_out:
        return {Outcome::stalled};
      case PresentNotifyLink::Waited::woken:
        break;
      case PresentNotifyLink::Waited::broken:
        return {Outcome::stopped};
    }
  }
}

}  // namespace sorvani

#include "frames/present_frame_clock.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace sorvani {

namespace {

// An X server without a compositor takes the window's pixels as they stand at the blank; one with
// a compositor (XWayland's, or a desktop's) takes them late in the frame, when it composes. Either
// way a change that reaches the server just after a blank is shown at the next one.
constexpr SteadyClock::duration latch_after_blank{};

// Answers come this often once the grid is known: enough to follow it, few enough to cost nothing.
constexpr std::chrono::milliseconds between_answers{50};
// How often the queue is looked at while an answer is due; the answer carries its own time, so
// this only bounds how soon it is seen.
constexpr std::chrono::milliseconds poll_interval{2};

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

PresentFrameClock::PresentFrameClock(xcb_connection_t* connection) : connection_(connection) {}

PresentFrameClock::~PresentFrameClock() { stop(); }

std::optional<FrameGrid> PresentFrameClock::grid() const {
  const std::lock_guard guard(lock_);
  auto grid = fit_.grid(SteadyClock::now());
  if (grid) grid->latch = latch_after_blank;
  return grid;
}

void PresentFrameClock::watch(QWindow* window) {
  if (thread_.joinable()) return;
  window_ = static_cast<std::uint32_t>(window->winId());
  event_context_ = xcb_generate_id(connection_);
  // The queue first, so that no answer can reach Qt's event reader before it stands.
  answers_ = xcb_register_for_special_xge(connection_, &xcb_present_id, event_context_, nullptr);
  xcb_present_select_input(connection_, event_context_, window_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  xcb_flush(connection_);
  {
    const std::lock_guard guard(lock_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { ask_frame_after_frame(); });
}

void PresentFrameClock::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  xcb_present_select_input(connection_, event_context_, window_, 0);
  xcb_flush(connection_);
  xcb_unregister_for_special_event(connection_, answers_);
  answers_ = nullptr;
  const std::lock_guard guard(lock_);
  fit_.clear();
}

void PresentFrameClock::ask_frame_after_frame() {
  std::optional<std::uint64_t> last_frame;
  for (std::uint32_t serial = 1;; ++serial) {
    ask_for_frame(serial, last_frame);
    const Answer answer = await_answer(serial, last_frame.has_value());
    const std::lock_guard guard(lock_);
    switch (answer.outcome) {
      case Outcome::answered:
        last_frame = answer.frame;
        fit_.add(answer.frame, answer.began);
        break;
      case Outcome::stalled:
        // Asked again from scratch; the fit forgets what it had, as the screen stopped telling.
        last_frame.reset();
        fit_.clear();
        break;
      case Outcome::stopped:
        return;
    }
  }
}

void PresentFrameClock::ask_for_frame(std::uint32_t serial, std::optional<std::uint64_t> last_frame) {
  if (!last_frame) {
    // The first request, and one after a stall: the next frame.
    xcb_present_notify_msc(connection_, window_, serial, 0, 1, 0);
  } else {
    // Later ones: a frame some way on.
    std::uint64_t frames_on = 1;
    if (const auto known = grid()) {
      frames_on = std::max<std::int64_t>(1, std::llround(std::chrono::duration<double>(between_answers) /
                                                         std::chrono::duration<double>(known->period)));
    }
    xcb_present_notify_msc(connection_, window_, serial, *last_frame + frames_on, 0, 0);
  }
  xcb_flush(connection_);
}

PresentFrameClock::Answer PresentFrameClock::await_answer(std::uint32_t serial, bool answered_before) {
  const auto asked = SteadyClock::now();
  // A window on no screen is answered once a second: that is a stall too.
  const auto give_up = asked + GridFit::stalled;
  auto next_look = asked + poll_interval;
  if (const auto known = grid(); known && answered_before) {
    next_look = std::max(next_look, known->vblank + between_answers - poll_interval);
  }
  for (;;) {
    {
      std::unique_lock guard(lock_);
      if (wake_.wait_until(guard, next_look, [this] { return stopping_; })) return {Outcome::stopped};
    }
    if (auto answer = take_answer(serial)) return *answer;
    if (xcb_connection_has_error(connection_)) return {Outcome::stopped};
    const auto now = SteadyClock::now();
    if (now >= give_up) return {Outcome::stalled};
    next_look = now + poll_interval;
  }
}

std::optional<PresentFrameClock::Answer> PresentFrameClock::take_answer(std::uint32_t serial) {
  while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_special_event(connection_, answers_), &std::free}) {
    const auto* notify = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
    // Answers to earlier requests that came too late are passed over.
    if (notify->event_type != XCB_PRESENT_EVENT_COMPLETE_NOTIFY || notify->serial != serial) continue;
    // The server stamps frames in microseconds of CLOCK_MONOTONIC (the kernel's DRM does, and so
    // do Xvfb's and XWayland's timers), which is the clock steady_clock reads on Linux.
    return Answer{Outcome::answered, notify->msc, SteadyClock::time_point{std::chrono::microseconds(notify->ust)}};
  }
  return std::nullopt;
}

}  // namespace sorvani

#include "frames/present_frame_clock.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace sorvani {

namespace {

// Answers come this often once the grid is known: enough to follow it, few enough to cost nothing.
constexpr std::chrono::milliseconds between_answers{50};
// How often the queue is looked at while an answer is due; the answer carries its own time, so
// this only bounds how soon it is seen.
constexpr std::chrono::milliseconds poll_interval{2};

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

PresentFrameClock::Made PresentFrameClock::on(xcb_connection_t* connection) {
  const auto* extension = xcb_get_extension_data(connection, &xcb_present_id);
  if (!extension || !extension->present) return {nullptr, "X 服务器没有 Present 扩展"};
  const XcbReply<xcb_present_query_version_reply_t> version{
      xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0), nullptr), &std::free};
  if (!version) return {nullptr, "X 服务器的 Present 扩展不回答版本查询"};
  return {std::make_unique<PresentFrameClock>(connection), {}};
}

PresentFrameClock::PresentFrameClock(xcb_connection_t* connection) : connection_(connection) {}

PresentFrameClock::~PresentFrameClock() { stop(); }

std::optional<FrameGrid> PresentFrameClock::grid() const {
  const std::lock_guard guard(lock_);
  return fit_.grid(SteadyClock::now());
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
  std::uint32_t serial = 0;
  std::uint64_t last_frame = 0;
  bool answered = false;
  for (;;) {
    ++serial;
    // The first request, and one after a lost answer, asks for the next frame; later ones for a
    // frame some way on.
    std::uint64_t frames_on = 1;
    if (const auto known = grid(); known && answered) {
      frames_on = std::max<std::int64_t>(1, std::llround(std::chrono::duration<double>(between_answers) /
                                                         std::chrono::duration<double>(known->period)));
    }
    if (answered) {
      xcb_present_notify_msc(connection_, window_, serial, last_frame + frames_on, 0, 0);
    } else {
      xcb_present_notify_msc(connection_, window_, serial, 0, 1, 0);
    }
    xcb_flush(connection_);
    if (!await_answer(serial, last_frame, answered)) return;
  }
}

bool PresentFrameClock::await_answer(std::uint32_t serial, std::uint64_t& last_frame, bool& answered) {
  const auto asked = SteadyClock::now();
  // A window on no screen is answered once a second: that is a stall too.
  const auto give_up = asked + GridFit::stalled;
  auto next_look = asked + poll_interval;
  if (const auto known = grid(); known && answered) {
    next_look = std::max(next_look, known->vblank + between_answers - poll_interval);
  }
  for (;;) {
    {
      std::unique_lock guard(lock_);
      if (wake_.wait_until(guard, next_look, [this] { return stopping_; })) return false;
    }
    while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_special_event(connection_, answers_), &std::free}) {
      const auto* notify = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
      if (notify->event_type != XCB_PRESENT_EVENT_COMPLETE_NOTIFY || notify->serial != serial) continue;
      const SteadyClock::time_point began{std::chrono::microseconds(notify->ust)};
      last_frame = notify->msc;
      answered = true;
      const std::lock_guard guard(lock_);
      fit_.add(notify->msc, began);
      return true;
    }
    if (xcb_connection_has_error(connection_)) return false;
    const auto now = SteadyClock::now();
    if (now >= give_up) {
      // Asked again from scratch; the fit forgets what it had, as the screen stopped telling.
      answered = false;
      const std::lock_guard guard(lock_);
      fit_.clear();
      return true;
    }
    next_look = now + poll_interval;
  }
}

}  // namespace sorvani

#include "frames/presentation_clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "frames/frames_log.h"
#include "presentation-time-client-protocol.h"

namespace sorvani {

namespace {

// Wayland compositors (Mutter, KWin, Weston's repaint window) take a surface's commits late in
// the frame, just before they compose: a commit made just after a blank is shown at the next.
constexpr SteadyClock::duration latch_after_blank{};

// More answers due than this means the compositor holds them back (a window it does not show):
// asking for more would only pile them up.
constexpr std::size_t most_awaited = 8;

// `shown` on the presentation clock `clock`, moved onto the steady clock by reading both now.
// Read afresh for every report: a clock such as CLOCK_MONOTONIC_RAW drifts from the steady one.
std::optional<SteadyClock::time_point> on_steady_clock(clockid_t clock, std::chrono::nanoseconds shown) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return std::nullopt;
  const auto steady_now = SteadyClock::now();
  const auto clock_now = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return steady_now - std::chrono::duration_cast<SteadyClock::duration>(clock_now - shown);
}

}  // namespace

const wl_registry_listener PresentationClock::registry_listener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
          if (std::strcmp(interface, wp_presentation_interface.name) != 0) return;
          auto* clock = static_cast<PresentationClock*>(data);
          const std::lock_guard guard(clock->lock_);
          if (clock->presentation_) return;
          clock->presentation_ =
              static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
          wp_presentation_add_listener(clock->presentation_, &presentation_listener, clock);
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const wp_presentation_listener PresentationClock::presentation_listener = {
    .clock_id =
        [](void* data, wp_presentation*, std::uint32_t clock) {
          auto* self = static_cast<PresentationClock*>(data);
          const std::lock_guard guard(self->lock_);
          self->presentation_clock_ = static_cast<clockid_t>(clock);
        },
};

const wp_presentation_feedback_listener PresentationClock::feedback_listener = {
    .sync_output = [](void*, struct wp_presentation_feedback*, wl_output*) {},
    .presented =
        [](void* data, struct wp_presentation_feedback* feedback, std::uint32_t seconds_high, std::uint32_t seconds_low,
           std::uint32_t nanoseconds, std::uint32_t refresh, std::uint32_t, std::uint32_t, std::uint32_t flags) {
          const auto seconds = (std::uint64_t{seconds_high} << 32) | seconds_low;
          static_cast<PresentationClock*>(data)->presented(
              feedback, {.shown = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds),
                         .refresh = std::chrono::nanoseconds(refresh),
                         .at_vertical_blank = (flags & WP_PRESENTATION_FEEDBACK_KIND_VSYNC) != 0});
        },
    .discarded =
        [](void* data, struct wp_presentation_feedback* feedback) {
          auto* self = static_cast<PresentationClock*>(data);
          {
            const std::lock_guard guard(self->lock_);
            ++self->tally_.discarded;
          }
          self->answered(feedback);
        },
};

const wl_callback_listener PresentationClock::globals_listener = {
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
          auto* self = static_cast<PresentationClock*>(data);
          const std::lock_guard guard(self->lock_);
          wl_callback_destroy(callback);
          self->globals_named_ = nullptr;
          if (!self->presentation_) {
            self->say_once(self->said_no_presentation_,
                           "合成器不提供呈现反馈（wp_presentation，例如 KDE Plasma 5.27 的 KWin）");
          }
        },
};

PresentationClock::PresentationClock(wl_display* display) : display_(display) {}

PresentationClock::~PresentationClock() { stop(); }

void PresentationClock::start() {
  if (thread_.joinable()) return;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return;
  queue_ = wl_display_create_queue(display_);
  display_on_queue_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display_on_queue_), queue_);
  // Made through the wrapper, the registry and everything bound from it answer on the clock's
  // queue; the globals arrive there once the thread reads.
  registry_ = wl_display_get_registry(display_on_queue_);
  wl_registry_add_listener(registry_, &registry_listener, this);
  // Answered after the registry has named every global: then it is known whether one is missing.
  globals_named_ = wl_display_sync(display_on_queue_);
  wl_callback_add_listener(globals_named_, &globals_listener, this);
  wl_display_flush(display_);
  thread_ = std::thread([this] { read_answers(); });
}

void PresentationClock::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
  thread_.join();
  const std::lock_guard guard(lock_);
  for (auto* feedback : awaited_) wp_presentation_feedback_destroy(feedback);
  awaited_.clear();
  if (presentation_) wp_presentation_destroy(presentation_);
  presentation_ = nullptr;
  if (globals_named_) wl_callback_destroy(globals_named_);
  globals_named_ = nullptr;
  presentation_clock_.reset();
  wl_registry_destroy(registry_);
  wl_proxy_wrapper_destroy(display_on_queue_);
  wl_event_queue_destroy(queue_);
  close(wake_fd_);
  wake_fd_ = -1;
  frames_.clear();
  fit_.clear();
}

bool PresentationClock::request_feedback(wl_surface* surface) {
  const std::lock_guard guard(lock_);
  if (!presentation_ || !surface || awaited_.size() >= most_awaited) return false;
  // Made through the bound wp_presentation, the feedback answers on the clock's queue; its
  // listener is set before the commit it is about, so no answer can come before it.
  auto* feedback = wp_presentation_feedback(presentation_, surface);
  wp_presentation_feedback_add_listener(feedback, &feedback_listener, this);
  awaited_.insert(feedback);
  return true;
}

std::optional<FrameGrid> PresentationClock::grid() const {
  const std::lock_guard guard(lock_);
  auto grid = fit_.grid(SteadyClock::now());
  // Only blanks measured over many answers are known closely enough to aim a change just after
  // one. Until then the phase is the guess of an answer or a few, and with no latch changes are
  // aimed mid-frame, where a guess off by almost half a frame still changes nothing.
  if (grid && !fit_.phase_guessed()) grid->latch = latch_after_blank;
  return grid;
}

FeedbackTally PresentationClock::tally() const {
  const std::lock_guard guard(lock_);
  return tally_;
}

SteadyClock::duration PresentationClock::stated_period() const {
  const std::lock_guard guard(lock_);
  return stated_period_;
}

void PresentationClock::presented(struct wp_presentation_feedback* feedback, const Presentation& presentation) {
  {
    const std::lock_guard guard(lock_);
    const auto frame = frames_.frame_of(presentation);
    const auto shown =
        frame && presentation_clock_ ? on_steady_clock(*presentation_clock_, presentation.shown) : std::nullopt;
    if (shown) {
      stated_period_ = std::chrono::duration_cast<SteadyClock::duration>(presentation.refresh);
      if (fit_.add(*frame, *shown, stated_period_)) {
        say_once(said_grid_lost_, "合成器报告的画面不再落在原来的刷新网格上（换了显示器或刷新率？），重新测量");
      }
      ++tally_.presented;
    } else {
      ++tally_.refused;
    }
    // A few answers are enough to tell a compositor that never shows at a vertical blank (weston
    // without DRM, mutter without KMS) from one that missed a blank now and then.
    constexpr int refusals_to_be_sure = 5;
    if (tally_.presented == 0 && tally_.refused >= refusals_to_be_sure) {
      say_once(said_no_vertical_blank_, "合成器的呈现反馈不在显示器的垂直消隐处（没有 VSYNC 标记或刷新周期）");
    }
  }
  answered(feedback);
}

void PresentationClock::say_once(bool& said, std::string_view why) {
  if (said) return;
  said = true;
  qCWarning(frames_log).noquote() << QStringLiteral("没有帧网格，按时钟计时：") +
                                         QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()));
}

void PresentationClock::answered(struct wp_presentation_feedback* feedback) {
  {
    const std::lock_guard guard(lock_);
    awaited_.erase(feedback);
  }
  wp_presentation_feedback_destroy(feedback);
}

void PresentationClock::read_answers() {
  pollfd watched[] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    // Readers of one connection take turns: each prepares, and whoever reads hands every queue
    // its events. Events already on this queue are dispatched before waiting for more.
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return;
    }
    wl_display_flush(display_);
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno != EINTR) {
      wl_display_cancel_read(display_);
      return;
    }
    if (watched[1].revents != 0) {
      wl_display_cancel_read(display_);
      return;
    }
    if ((watched[0].revents & POLLIN) != 0) {
      if (wl_display_read_events(display_) < 0) return;
    } else {
      wl_display_cancel_read(display_);
      if ((watched[0].revents & (POLLERR | POLLHUP)) != 0) return;
    }
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return;
  }
}

}  // namespace sorvani

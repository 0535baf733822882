/*
 * Tells clients when their commits reached the screen. A feedback object waits in asked_ under its
 * surface until that surface commits, then moves to shown_at_ under its frame number, until a
 * later commit for the same frame or the blank itself takes it out. Both containers hold bare
 * resource pointers, and destroying a resource calls back into forget, so an answered entry is
 * taken out before its resource is destroyed.
 */
#include "presentation_time.h"

#include <wayland-server.h>

#include <QWaylandSurface>
#include <ctime>

#include "presentation-time-server-protocol.h"

namespace sorvani::testing {

namespace {

PresentationTime* self_of(wl_resource* resource) {
  return static_cast<PresentationTime*>(wl_resource_get_user_data(resource));
}

void send_discarded(wl_resource* feedback) {
  wp_presentation_feedback_send_discarded(feedback);
  wl_resource_destroy(feedback);
}

}  // namespace

const struct wp_presentation_interface PresentationTime::requests = {
    .destroy = [](wl_client*, wl_resource* presentation) { wl_resource_destroy(presentation); },
    .feedback =
        [](wl_client* client, wl_resource* presentation, wl_resource* surface, std::uint32_t id) {
          auto* feedback = wl_resource_create(client, &wp_presentation_feedback_interface, 1, id);
          self_of(presentation)->ask(surface, feedback);
        },
};

PresentationTime::PresentationTime(wl_display* display, const VblankGrid& grid) : grid_(grid) {
  wl_global_create(display, &wp_presentation_interface, 1, this, &PresentationTime::bind);
}

void PresentationTime::bind(wl_client* client, void* self, std::uint32_t, std::uint32_t id) {
  auto* presentation = wl_resource_create(client, &wp_presentation_interface, 1, id);
  wl_resource_set_implementation(presentation, &requests, self, nullptr);
  // The grid is on steady_clock, which is CLOCK_MONOTONIC on Linux.
  wp_presentation_send_clock_id(presentation, CLOCK_MONOTONIC);
}

void PresentationTime::ask(wl_resource* surface_resource, wl_resource* feedback) {
  // A client that goes takes its feedback objects with it.
  wl_resource_set_implementation(feedback, nullptr, this, [](wl_resource* gone) { self_of(gone)->forget(gone); });
  QWaylandSurface* surface = QWaylandSurface::fromResource(surface_resource);
  auto [asked, first] = asked_.try_emplace(surface);
  asked->second.push_back(feedback);
  // The entry stays in asked_ until the surface is destroyed, as committed only clears its list,
  // so surfaceDestroyed is connected once per surface and not once per request.
  if (!first) return;
  connect(surface, &QWaylandSurface::surfaceDestroyed, this, [this, surface] {
    // Extracting the list keeps it out of reach of forget, which send_discarded sets off and which
    // would otherwise erase from the vector while this loop walks it.
    const auto unanswered = asked_.extract(surface);
    if (!unanswered.empty()) {
      for (wl_resource* feedback : unanswered.mapped()) send_discarded(feedback);
    }
  });
}

void PresentationTime::committed(QWaylandSurface* surface, std::int64_t frame) {
  // The blank shows only the surface's last commit before it: the earlier ones never reach the
  // screen.
  for (auto [at, end] = shown_at_.equal_range(frame); at != end;) {
    if (at->second.surface != surface) {
      ++at;
      continue;
    }
    wl_resource* replaced = at->second.feedback;
    at = shown_at_.erase(at);
    send_discarded(replaced);
  }
  // The new feedback goes in after the loop above; put in before it, it would be discarded as
  // replaced.
  const auto asked = asked_.find(surface);
  if (asked == asked_.end()) return;
  for (wl_resource* feedback : asked->second) shown_at_.emplace(frame, Committed{surface, feedback});
  asked->second.clear();
}

void PresentationTime::blank_came(std::int64_t frame) {
  const auto refresh_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(grid_.period()).count();
  // A late timer can pass several blanks: with entries at 10 and 12 and `frame` 12, both are
  // answered, each with the time of its own blank.
  while (!shown_at_.empty() && shown_at_.begin()->first <= frame) {
    const auto [shown, committed] = *shown_at_.begin();
    wl_resource* feedback = committed.feedback;
    shown_at_.erase(shown_at_.begin());
    const auto blank_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(grid_.blank(shown).time_since_epoch()).count();
    // The protocol carries 64-bit values as two 32-bit halves: a blank at 5,016,666,666 ns goes
    // out as seconds 0 and 5, then 16,666,666 ns.
    const auto seconds = static_cast<std::uint64_t>(blank_ns / 1'000'000'000);
    const auto msc = static_cast<std::uint64_t>(shown);
    wp_presentation_feedback_send_presented(
        feedback, static_cast<std::uint32_t>(seconds >> 32), static_cast<std::uint32_t>(seconds),
        static_cast<std::uint32_t>(blank_ns % 1'000'000'000), static_cast<std::uint32_t>(refresh_ns),
        static_cast<std::uint32_t>(msc >> 32), static_cast<std::uint32_t>(msc),
        WP_PRESENTATION_FEEDBACK_KIND_VSYNC | WP_PRESENTATION_FEEDBACK_KIND_HW_CLOCK |
            WP_PRESENTATION_FEEDBACK_KIND_HW_COMPLETION);
    wl_resource_destroy(feedback);
  }
}

// A resource destroyed along with its client may still be in either container, and a pointer left
// there would later be sent an event. For one already answered this finds nothing.
void PresentationTime::forget(wl_resource* feedback) {
  for (auto& [surface, asked] : asked_) std::erase(asked, feedback);
  std::erase_if(shown_at_, [feedback](const auto& entry) { return entry.second.feedback == feedback; });
}

}  // namespace sorvani::testing

/*
 * Runs a Wayland server and its one client in the same process, and answers presentation feedback
 * with times computed from a grid instead of a screen. A feedback request is queued on its
 * surface; the surface's next commit takes an answer from next_answer() for each queued object,
 * sends it and destroys the object. The server side runs on thread_, started once the globals and
 * the client exist. From then on the constructing thread uses only the client side, until the
 * destructor has joined the thread.
 */
#include "fake_compositor.h"

#include <sys/socket.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "presentation-time-server-protocol.h"

namespace sorvani::testing {

namespace {

using std::chrono::nanoseconds;

// The updates a surface has been asked about and not yet committed.
struct SurfaceState {
  // Not owned; it outlives the surface because its destructor tears down the clients first.
  FakeCompositor* compositor;
  std::vector<wl_resource*> feedback;
};

// Answers what no commit will answer any more, for a surface that is going away. The list is
// cleared because its pointers dangle once the resources are destroyed.
void discard_all(SurfaceState& state) {
  for (wl_resource* feedback : state.feedback) {
    wp_presentation_feedback_send_discarded(feedback);
    wl_resource_destroy(feedback);
  }
  state.feedback.clear();
}

nanoseconds now_on(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

// Each queued feedback takes an answer of its own, so two requests before one commit count as two
// updates, and a commit with none queued leaves the grid where it was.
void commit(wl_client*, wl_resource* surface) {
  auto& state = *static_cast<SurfaceState*>(wl_resource_get_user_data(surface));
  for (wl_resource* feedback : state.feedback) {
    const auto answer = state.compositor->next_answer();
    if (answer.discard) {
      wp_presentation_feedback_send_discarded(feedback);
    } else {
      const auto& presenting = state.compositor->presenting();
      const auto seconds = static_cast<std::uint64_t>(answer.shown.count() / 1'000'000'000);
      // Without vsync the hardware clock and completion flags go too, so the client sees a
      // presentation with no claim about its accuracy.
      const std::uint32_t flags = presenting.vsync
                                      ? WP_PRESENTATION_FEEDBACK_KIND_VSYNC | WP_PRESENTATION_FEEDBACK_KIND_HW_CLOCK |
                                            WP_PRESENTATION_FEEDBACK_KIND_HW_COMPLETION
                                      : 0;
      // The protocol splits the seconds into two 32-bit halves, with the nanoseconds apart:
      // 5'000'000'123 ns is sent as 0, 5 and 123. The refresh is the period in whole nanoseconds,
      // 16'666'667 at 60 Hz. The two zeros are the halves of the frame counter, which stays
      // unused.
      wp_presentation_feedback_send_presented(
          feedback, static_cast<std::uint32_t>(seconds >> 32), static_cast<std::uint32_t>(seconds),
          static_cast<std::uint32_t>(answer.shown.count() % 1'000'000'000),
          static_cast<std::uint32_t>(std::llround(1e9 / presenting.hz)), 0, 0, flags);
    }
    wl_resource_destroy(feedback);
  }
  state.feedback.clear();
}

// A null entry is a request with no handler here, so a client may only destroy or commit the
// surface.
const struct wl_surface_interface surface_requests = {
    .destroy = [](wl_client*, wl_resource* surface) { wl_resource_destroy(surface); },
    .attach = nullptr,
    .damage = nullptr,
    .frame = nullptr,
    .set_opaque_region = nullptr,
    .set_input_region = nullptr,
    .commit = commit,
    .set_buffer_transform = nullptr,
    .set_buffer_scale = nullptr,
    .damage_buffer = nullptr,
    .offset = nullptr,
};

const struct wl_compositor_interface compositor_requests = {
    .create_surface =
        [](wl_client* client, wl_resource* compositor, std::uint32_t id) {
          auto* surface = wl_resource_create(client, &wl_surface_interface, 1, id);
          auto* state = new SurfaceState{static_cast<FakeCompositor*>(wl_resource_get_user_data(compositor)), {}};
          // The last argument runs whenever the resource goes, by the client's request or with the
          // client itself, so the state is freed on either path.
          wl_resource_set_implementation(surface, &surface_requests, state, [](wl_resource* gone) {
            auto* state = static_cast<SurfaceState*>(wl_resource_get_user_data(gone));
            discard_all(*state);
            delete state;
          });
        },
    .create_region = nullptr,
};

const struct wp_presentation_interface presentation_requests = {
    .destroy = [](wl_client*, wl_resource* presentation) { wl_resource_destroy(presentation); },
    .feedback =
        [](wl_client* client, wl_resource*, wl_resource* surface, std::uint32_t id) {
          auto* feedback = wl_resource_create(client, &wp_presentation_feedback_interface, 1, id);
          // The interface has no requests to implement, and the surface's list is what keeps track
          // of the object.
          wl_resource_set_implementation(feedback, nullptr, nullptr, nullptr);
          static_cast<SurfaceState*>(wl_resource_get_user_data(surface))->feedback.push_back(feedback);
        },
};

}  // namespace

FakeCompositor::FakeCompositor(Presenting presenting)
    : presenting_(presenting),
      origin_(SteadyClock::now()),
      period_(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1 / presenting.hz))) {
  server_ = wl_display_create();
  // `this` travels as the global's data into each bound resource, which is how create_surface
  // finds the compositor it hands to a new surface.
  wl_global_create(server_, &wl_compositor_interface, 1, this,
                   [](wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
                     auto* compositor = wl_resource_create(client, &wl_compositor_interface, 1, id);
                     wl_resource_set_implementation(compositor, &compositor_requests, data, nullptr);
                   });
  if (presenting.offers_presentation) {
    wl_global_create(server_, &wp_presentation_interface, 1, this,
                     [](wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
                       auto* presentation = wl_resource_create(client, &wp_presentation_interface, 1, id);
                       wl_resource_set_implementation(presentation, &presentation_requests, data, nullptr);
                       // Sent at once on binding, so that the client knows the clock before it
                       // gets any time on it.
                       wp_presentation_send_clock_id(presentation,
                                                     static_cast<FakeCompositor*>(data)->presenting_.clock);
                     });
  }
  // Each end belongs to the side it is given to, which closes it with its connection.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("no socket pair");
  server_client_ = wl_client_create(server_, ends[0]);
  // Must run before the roundtrip below, which would otherwise wait forever for a server that
  // nobody dispatches.
  thread_ = std::thread([this] {
    auto* loop = wl_display_get_event_loop(server_);
    while (!stopping_) {
      // The 5 ms limit lets the loop notice stopping_ even when the client is silent.
      wl_event_loop_dispatch(loop, 5);
      // Events are only buffered when sent; this puts them on the socket.
      wl_display_flush_clients(server_);
    }
  });
  client_display_ = wl_display_connect_to_fd(ends[1]);
  auto* registry = wl_display_get_registry(client_display_);
  // Static because the library keeps a pointer to the listener rather than a copy.
  static const wl_registry_listener find_compositor = {
      .global =
          [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
            if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
              *static_cast<wl_compositor**>(data) =
                  static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
            }
          },
      .global_remove = [](void*, wl_registry*, std::uint32_t) {},
  };
  wl_registry_add_listener(registry, &find_compositor, &compositor_);
  // Once this returns, the globals have been announced and the callback has filled in compositor_.
  wl_display_roundtrip(client_display_);
  wl_registry_destroy(registry);
  surface_ = wl_compositor_create_surface(compositor_);
  // No reply is needed: requests arrive in order, so the surface exists on the server before any
  // later commit of it.
  wl_display_flush(client_display_);
}

FakeCompositor::~FakeCompositor() {
  // Client objects go before their connection, and the thread is joined before the server it
  // dispatches is destroyed.
  wl_surface_destroy(surface_);
  wl_compositor_destroy(compositor_);
  wl_display_disconnect(client_display_);
  stopping_ = true;
  thread_.join();
  wl_display_destroy_clients(server_);
  wl_display_destroy(server_);
}

// Blank n lies at origin_ + n * period_. Neither changes after construction, so a test may call
// this while the compositor's thread is answering.
FrameGrid FakeCompositor::truth() const { return {origin_, period_}; }

FakeCompositor::Answer FakeCompositor::next_answer() {
  ++updates_;
  // A discarded update counts but takes no blank: with discard_every = 3, the third and sixth are
  // dropped and the next update gets the blank they would have had. Zero turns the option off
  // before it can divide.
  if (presenting_.discard_every && updates_ % presenting_.discard_every == 0) return {true, {}};
  const auto since_origin = SteadyClock::now() - origin_;
  // Rounded up so that no update is shown before its commit: 40 ms after the origin at 60 Hz is
  // 2.4 periods, which gives blank 3.
  const auto first_free = static_cast<std::int64_t>(std::ceil(std::chrono::duration<double>(since_origin) / period_));
  // For quick commits the first term wins: after blank 10 with frames_between = 1 comes blank 11,
  // even if real time has only reached blank 3.
  next_blank_ = std::max(next_blank_ + presenting_.frames_between, first_free);
  // The miss stays in next_blank_, so later updates move along with it.
  if (presenting_.miss_every && updates_ % presenting_.miss_every == 0) ++next_blank_;
  auto shown = origin_ + next_blank_ * period_;
  // Only the reported time is shifted here; next_blank_ is untouched, so the following update is
  // back on the grid.
  if (presenting_.late_every && updates_ % presenting_.late_every == 0) {
    shown += std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double, std::milli>(presenting_.late_ms));
  }
  // Onto the announced clock, by reading both now.
  const auto steady_now = SteadyClock::now();
  // The distance from now to the blank is the same on both clocks, so it is added to the announced
  // clock's now. Time passing between the two reads would end up in the answer.
  return {false, now_on(presenting_.clock) + std::chrono::duration_cast<nanoseconds>(shown - steady_now)};
}

}  // namespace sorvani::testing

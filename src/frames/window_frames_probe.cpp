// The module's second entry point: whether the compositor draws the windows' frames itself.
#include <wayland-client.h>

#include <QtGlobal>
#include <cstring>

#include "frames/wayland_module.h"

namespace {

// The protocol with which Qt asks a compositor to draw a window's frame.
constexpr char decoration_manager[] = "zxdg_decoration_manager_v1";

const wl_registry_listener listener = {
    .global =
        [](void* offered, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
          if (std::strcmp(interface, decoration_manager) == 0) *static_cast<bool*>(offered) = true;
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

extern "C" Q_DECL_EXPORT bool sorvani_compositor_draws_window_frames() {
  // The compositor the toolkit will connect to, asked on a connection of its own, which ends here.
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &offered);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && offered;
}

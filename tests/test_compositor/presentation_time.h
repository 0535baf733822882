#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <vector>

#include "vblank_grid.h"

struct wl_client;
struct wl_display;
struct wl_resource;
struct wp_presentation_interface;
class QWaylandSurface;

namespace sorvani::testing {

// The compositor's wp_presentation, served straight on its wl_display. Every feedback a client
// asks for is answered once its surface's next commit has been shown: presented at the blank that
// showed it, flagged VSYNC, HW_CLOCK and HW_COMPLETION, with the blank's frame number and the
// grid's refresh; or discarded when the surface goes first, or commits again before that blank.
class PresentationTime : public QObject {
  Q_OBJECT

 public:
  PresentationTime(wl_display* display, const VblankGrid& grid);

  // The surface committed; the feedback asked for since is shown at `frame`.
  void committed(QWaylandSurface* surface, std::int64_t frame);
  // Answers every feedback whose frame has come, up to `frame`.
  void blank_came(std::int64_t frame);
  bool answers_due() const { return !shown_at_.empty(); }

 private:
  static const struct wp_presentation_interface requests;
  static void bind(wl_client* client, void* self, std::uint32_t version, std::uint32_t id);
  void ask(wl_resource* surface, wl_resource* feedback);
  void forget(wl_resource* feedback);

  const VblankGrid& grid_;
  // Asked for and not yet committed, by surface.
  std::map<QWaylandSurface*, std::vector<wl_resource*>> asked_;
  // Committed and waiting for their blank, with their surface.
  struct Committed {
    QWaylandSurface* surface;
    wl_resource* feedback;
  };
  std::multimap<std::int64_t, Committed> shown_at_;
};

}  // namespace sorvani::testing

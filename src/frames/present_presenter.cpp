#include "frames/present_presenter.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>

#include "frames/frames_log.h"
#include "frames/x11_present.h"
#include "frames/xcb_reply.h"

namespace sorvani {

namespace {

// The visual of `id` on any screen of the connection.
const xcb_visualtype_t* find_visual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == id) return visuals.data;
      }
    }
  }
  return nullptr;
}

// Whether pixmaps of `depth` take pixels as the program draws them: four bytes a pixel, blue
// first, then green and red (QImage::Format_RGB32 on this byte order).
bool takes_rgb32(const xcb_setup_t* setup, std::uint8_t depth, const xcb_visualtype_t& visual) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR || visual.red_mask != 0xff0000 || visual.green_mask != 0xff00 ||
      visual.blue_mask != 0xff) {
    return false;
  }
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
    if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32;
  }
  return false;
}

}  // namespace

PresentPresenter::Made PresentPresenter::of(xcb_connection_t* connection, std::uint32_t window) {
  const XcbReply<xcb_get_geometry_reply_t> geometry{
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free};
  const XcbReply<xcb_get_window_attributes_reply_t> attributes{
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free};
  if (!geometry || !attributes) return {nullptr, Made::Missing::no_window_answer};
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_visualtype_t* visual = find_visual(setup, attributes->visual);
  if (!visual || !takes_rgb32(setup, geometry->depth, *visual)) return {nullptr, Made::Missing::not_rgb32};
  return {std::make_unique<PresentPresenter>(connection, window, geometry->depth), std::nullopt};
}

QString PresentPresenter::words_for(Made::Missing why) {
  switch (why) {
    case Made::Missing::no_window_answer:
      return QStringLiteral("X 服务器不回答窗口的查询");
    case Made::Missing::not_rgb32:
      return QStringLiteral("窗口的像素格式不是每像素 32 位的 RGB");
  }
  return {};
}

PresentPresenter::PresentPresenter(xcb_connection_t* connection, std::uint32_t window, std::uint8_t depth)
    : connection_(connection), window_(window), depth_(depth) {
  graphics_context_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, graphics_context_, window_, 0, nullptr);
  event_context_ = xcb_generate_id(connection_);
  // The queue first, so that no report can reach Qt's event reader before it stands.
  reports_ = xcb_register_for_special_xge(connection_, &xcb_present_id, event_context_, nullptr);
  xcb_present_select_input(connection_, event_context_, window_,
                           XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
  xcb_flush(connection_);
  constexpr std::chrono::milliseconds between_reads{20};
  report_reader_.setInterval(between_reads);
  QObject::connect(&report_reader_, &QTimer::timeout, &report_reader_, [this] { read_reports(); });
}

PresentPresenter::~PresentPresenter() {
  if (xcb_connection_has_error(connection_)) return;
  stop_present_events(connection_, event_context_, window_);
  for (const Pixmap& pixmap : pixmaps_) xcb_free_pixmap(connection_, pixmap.id);
  xcb_free_gc(connection_, graphics_context_);
  xcb_flush(connection_);
  xcb_unregister_for_special_event(connection_, reports_);
}

void PresentPresenter::show_at(const QImage& picture, std::uint64_t target_msc) {
  if (withdrawn_) return;
  if (const auto serial = present(picture, target_msc)) {
    count_.handed_over(*serial, target_msc);
    if (!report_reader_.isActive()) report_reader_.start();
  } else {
    count_.not_handed_over();
  }
}

void PresentPresenter::show_next(const QImage& picture) {
  if (withdrawn_) return;
  present(picture, 0);
}

void PresentPresenter::withdraw() {
  withdrawn_ = true;
  count_.forget_pending();
  report_reader_.stop();
}

PresentedTally PresentPresenter::take_tally() {
  read_reports();
  return count_.take();
}

std::optional<std::uint32_t> PresentPresenter::present(const QImage& picture, std::uint64_t target_msc) {
  const auto pixmap = pixmap_with(picture);
  if (!pixmap) return std::nullopt;
  const std::uint32_t serial = ++serial_;
  // No options: the server copies the pixmap into the window at the blank, and holds it until
  // then whatever this program does.
  xcb_present_pixmap(connection_, window_, *pixmap, serial, 0, 0, 0, 0, 0, 0, 0, XCB_PRESENT_OPTION_NONE, target_msc, 0,
                     0, 0, nullptr);
  xcb_flush(connection_);
  return serial;
}

std::optional<std::uint32_t> PresentPresenter::pixmap_with(const QImage& picture) {
  // The X protocol's largest drawable, and each side at least a pixel.
  constexpr int largest_side = 32767;
  if (picture.isNull() || picture.width() > largest_side || picture.height() > largest_side) return std::nullopt;
  // In as many requests as the server's longest takes (16 MiB at most here), a row at least in each.
  constexpr std::uint64_t request_header = 24;
  constexpr std::uint64_t most_bytes = 16 << 20;
  const auto longest = static_cast<std::uint32_t>(
      std::min(std::uint64_t{xcb_get_maximum_request_length(connection_)} * 4, most_bytes) - request_header);
  const auto line = static_cast<std::uint32_t>(picture.width()) * 4;
  if (line > longest) return std::nullopt;
  read_reports();
  const QImage pixels =
      picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
  const QSize size = pixels.size();
  // Those of another size, left by a resize, go once the server is done with them.
  std::erase_if(pixmaps_, [&](const Pixmap& kept) {
    const bool stale = !kept.busy && kept.size != size;
    if (stale) xcb_free_pixmap(connection_, kept.id);
    return stale;
  });
  auto idle = std::find_if(pixmaps_.begin(), pixmaps_.end(), [](const Pixmap& kept) { return !kept.busy; });
  // One shown, a few waiting for their blanks a number ahead, and the server's IdleNotify of the
  // last on its way: more than this wait only where the window's blanks have stopped.
  constexpr std::size_t most_pixmaps = 8;
  if (idle == pixmaps_.end() && pixmaps_.size() >= most_pixmaps) return std::nullopt;
  if (idle == pixmaps_.end()) {
    const std::uint32_t id = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, depth_, id, window_, static_cast<std::uint16_t>(size.width()),
                      static_cast<std::uint16_t>(size.height()));
    pixmaps_.push_back({id, size, false});
    idle = std::prev(pixmaps_.end());
  }
  Q_ASSERT(static_cast<std::uint32_t>(pixels.bytesPerLine()) == line);
  const int rows_a_request = static_cast<int>(longest / line);
  for (int row = 0; row < size.height(); row += rows_a_request) {
    const int rows = std::min(rows_a_request, size.height() - row);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, idle->id, graphics_context_,
                  static_cast<std::uint16_t>(size.width()), static_cast<std::uint16_t>(rows), 0,
                  static_cast<std::int16_t>(row), 0, depth_, line * static_cast<std::uint32_t>(rows),
                  pixels.constScanLine(row));
  }
  idle->busy = true;
  return idle->id;
}

void PresentPresenter::read_reports() {
  while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_special_event(connection_, reports_), &std::free}) {
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
    if (generic->event_type == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
      const auto* idle = reinterpret_cast<const xcb_present_idle_notify_event_t*>(event.get());
      for (Pixmap& pixmap : pixmaps_) {
        if (pixmap.id == idle->pixmap) pixmap.busy = false;
      }
      continue;
    }
    if (generic->event_type != XCB_PRESENT_EVENT_COMPLETE_NOTIFY) continue;
    const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
    if (complete->kind != XCB_PRESENT_COMPLETE_KIND_PIXMAP) continue;
    const auto way =
        complete->mode == XCB_PRESENT_COMPLETE_MODE_SKIP ? PresentedCount::Way::replaced : PresentedCount::Way::shown;
    if (const auto target_msc = count_.reported(complete->serial, complete->msc, way)) {
      // For a benchmark, which compares each picture's blank with what it saw on screen.
      qCDebug(frames_log, "presented %llu %llu %llu %d", static_cast<unsigned long long>(*target_msc),
              static_cast<unsigned long long>(complete->msc), static_cast<unsigned long long>(complete->ust),
              way == PresentedCount::Way::replaced ? 0 : 1);
    }
  }
  if (!count_.any_pending()) report_reader_.stop();
}

}  // namespace sorvani

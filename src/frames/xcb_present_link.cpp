#include "frames/xcb_present_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cerrno>

#include "frames/x11_present.h"
#include "frames/xcb_reply.h"

// Xlib's name of the display Qt opened; declared here, as Xlib.h defines macros (None, Bool,
// Status) that clash with Qt's names.
extern "C" char* XDisplayString(Display* display);

namespace sorvani {

namespace {

// The X protocol's error for a window that does not exist (BadWindow).
constexpr std::uint8_t no_such_window = 3;

}  // namespace

XcbPresentLink::Made XcbPresentLink::beside_the_application() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // The display Qt opened, whichever way it was named (its -display option or DISPLAY).
  Display* display = x11 ? x11->display() : nullptr;
  xcb_connection_t* connection = xcb_connect(display ? XDisplayString(display) : nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return {nullptr, Made::Missing::no_connection};
  }
  const bool present = !present_missing_on(connection);
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!present || wake_fd < 0) {
    if (wake_fd >= 0) close(wake_fd);
    xcb_disconnect(connection);
    return {nullptr, Made::Missing::no_present};
  }
  return {std::make_unique<XcbPresentLink>(connection, wake_fd), std::nullopt};
}

QString XcbPresentLink::words_for(Made::Missing why) {
  switch (why) {
    case Made::Missing::no_connection:
      return QStringLiteral("帧时钟连不上 X 服务器");
    case Made::Missing::no_present:
      return QStringLiteral("帧时钟的连接没有 Present 扩展");
  }
  return {};
}

XcbPresentLink::XcbPresentLink(xcb_connection_t* connection, int wake_fd)
    : connection_(connection), wake_fd_(wake_fd) {}

XcbPresentLink::~XcbPresentLink() {
  stop_listening();
  xcb_disconnect(connection_);
  close(wake_fd_);
}

bool XcbPresentLink::listen(std::uint32_t window) {
  stop_listening();
  event_context_ = xcb_generate_id(connection_);
  // The queue first, so that no answer can reach the ordinary one before it stands.
  answers_ = xcb_register_for_special_xge(connection_, &xcb_present_id, event_context_, nullptr);
  const XcbReply<xcb_generic_error_t> refused{
      xcb_request_check(connection_, xcb_present_select_input_checked(connection_, event_context_, window,
                                                                      XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY)),
      &std::free};
  if (refused || xcb_connection_has_error(connection_)) {
    xcb_unregister_for_special_event(connection_, answers_);
    answers_ = nullptr;
    return false;
  }
  window_ = window;
  return true;
}

void XcbPresentLink::stop_listening() {
  if (!answers_) return;
  stop_present_events(connection_, event_context_, window_);
  xcb_flush(connection_);
  xcb_unregister_for_special_event(connection_, answers_);
  answers_ = nullptr;
  window_ = 0;
}

void XcbPresentLink::notify_msc(std::uint32_t serial, std::uint64_t target_msc, std::uint64_t divisor,
                                std::uint64_t remainder) {
  xcb_present_notify_msc(connection_, window_, serial, target_msc, divisor, remainder);
  xcb_flush(connection_);
}

bool XcbPresentLink::take_what_came(Complete& complete, bool& gone) {
  // Reads the connection once, where nothing has come yet: what it reads that is not an answer
  // waits in the ordinary queue, which is looked at next.
  while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_special_event(connection_, answers_), &std::free}) {
    const auto* notify = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event.get());
    if (notify->event_type != XCB_PRESENT_EVENT_COMPLETE_NOTIFY || notify->kind != XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC)
      continue;
    // The server stamps blanks in microseconds of CLOCK_MONOTONIC (the kernel's DRM does, and so
    // do Xvfb's timers), the clock steady_clock reads on Linux.
    complete = {.serial = notify->serial,
                .msc = notify->msc,
                .ust = SteadyClock::time_point{std::chrono::microseconds(notify->ust)}};
    return true;
  }
  // The errors of this connection's requests: a window gone answers every request with one.
  while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_), &std::free}) {
    const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
    if (event->response_type == 0 && error->error_code == no_such_window && error->resource_id == window_) gone = true;
  }
  return gone;
}

PresentNotifyLink::Waited XcbPresentLink::wait(SteadyClock::time_point deadline, Complete& complete) {
  for (;;) {
    bool gone = false;
    if (take_what_came(complete, gone)) return gone ? Waited::broken : Waited::completed;
    if (xcb_connection_has_error(connection_)) return Waited::broken;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    if (left.count() <= 0) return Waited::timed_out;
    pollfd ends[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(ends, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return Waited::broken;
    if (ends[1].revents & POLLIN) {
      eventfd_t woken = 0;
      eventfd_read(wake_fd_, &woken);
      return Waited::woken;
    }
  }
}

void XcbPresentLink::wake() { eventfd_write(wake_fd_, 1); }

}  // namespace sorvani

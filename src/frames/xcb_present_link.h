#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "frames/present_notify_link.h"

struct xcb_connection_t;
struct xcb_special_event;

namespace sorvani {

// The frame clock's own connection to the X server Qt talks to, over which it hears of the blanks
// of one window through the Present extension. A connection of its own, so that the clock's
// thread can block on it until the next answer or a wake-up, and nothing else reads what it waits
// for: Qt's event reader reads Qt's connection whenever it likes.
class XcbPresentLink final : public PresentNotifyLink {
 public:
  // A link to the server of the application's X11 connection, or null and why not.
  struct Made {
    enum class Missing {
      no_connection,  // the server does not take a connection of the clock's own
      no_present,     // the connection has no Present extension, or the link no wake-up
    };
    std::unique_ptr<XcbPresentLink> link;
    std::optional<Missing> why_not;
  };
  static Made beside_the_application();
  // The words for `why`, as the program says them on its error output.
  static QString words_for(Made::Missing why);
  XcbPresentLink(xcb_connection_t* connection, int wake_fd);
  ~XcbPresentLink() override;
  XcbPresentLink(const XcbPresentLink&) = delete;
  XcbPresentLink& operator=(const XcbPresentLink&) = delete;

  SteadyClock::time_point now() const override { return SteadyClock::now(); }
  bool listen(std::uint32_t window) override;
  void stop_listening() override;
  void notify_msc(std::uint32_t serial, std::uint64_t target_msc, std::uint64_t divisor,
                  std::uint64_t remainder) override;
  Waited wait(SteadyClock::time_point deadline, Complete& complete) override;
  void wake() override;

 private:
  // Takes the answers and errors that have come already, without reading the connection for
  // more: true where `complete` was filled, or where the window is gone (`gone`).
  bool take_what_came(Complete& complete, bool& gone);

  xcb_connection_t* connection_;
  // An eventfd: readable from wake() until a wait has seen it.
  int wake_fd_;
  std::uint32_t window_ = 0;
  std::uint32_t event_context_ = 0;
  xcb_special_event* answers_ = nullptr;
};

}  // namespace sorvani

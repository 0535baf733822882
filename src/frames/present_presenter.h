#pragma once

#include <QSize>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frames/frame_presenter.h"
#include "frames/presented_tally.h"

struct xcb_connection_t;
struct xcb_special_event;

namespace sorvani {

// Presents a window's pictures through the X server's Present extension: each picture is written
// into a pixmap of the server's, and the server copies it into the window at the blank it was
// handed over for (PresentPixmap with a target MSC). The server's reports come through a queue
// of their own, which Qt's event reader never sees; a pixmap is written again only once the
// server has said it is done with it (IdleNotify). A few pixmaps are in use at most: where that
// many wait in the server (a window whose blanks have stopped, on a monitor that counts them no
// longer), a picture is not handed over.
class PresentPresenter final : public FramePresenter {
 public:
  // The presenter of `window` on `connection`, or null and why the window's pixels cannot be
  // written as the program draws them.
  struct Made {
    enum class Missing {
      no_window_answer,  // the server does not answer the queries of the window
      not_rgb32,         // the window's pixels are not 32-bit RGB
    };
    std::unique_ptr<PresentPresenter> presenter;
    std::optional<Missing> why_not;
  };
  // The words for `why`, as the program says them on its error output.
  static QString words_for(Made::Missing why);
  static Made of(xcb_connection_t* connection, std::uint32_t window);
  PresentPresenter(xcb_connection_t* connection, std::uint32_t window, std::uint8_t depth);
  ~PresentPresenter() override;

  void show_at(const QImage& picture, std::uint64_t target_msc) override;
  void show_next(const QImage& picture) override;
  void withdraw() override;
  PresentedTally take_tally() override;

 private:
  struct Pixmap {
    std::uint32_t id;
    QSize size;
    bool busy;
  };
  // Hands `picture` over for `target_msc` (0: the next blank); returns the serial it went with,
  // or none where it was not handed over.
  std::optional<std::uint32_t> present(const QImage& picture, std::uint64_t target_msc);
  // A pixmap of the picture's size that the server is not using, with the picture written in; none
  // where the picture is empty, larger than the server takes, or every pixmap there may be waits.
  std::optional<std::uint32_t> pixmap_with(const QImage& picture);
  // Takes in the server's reports that have come.
  void read_reports();

  xcb_connection_t* connection_;
  std::uint32_t window_;
  std::uint8_t depth_;
  std::uint32_t graphics_context_ = 0;
  std::uint32_t event_context_ = 0;
  xcb_special_event* reports_ = nullptr;
  std::vector<Pixmap> pixmaps_;
  std::uint32_t serial_ = 0;
  PresentedCount count_;
  // Reads the reports while any are due, so that each is counted, and said, soon after its blank.
  QTimer report_reader_;
  bool withdrawn_ = false;
};

}  // namespace sorvani

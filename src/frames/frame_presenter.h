#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

class QWindow;

namespace sorvani {

// How the changes handed over for a blank came to the screen, as the display server reported
// them: on their blank, after it (each late by some frames), or never seen (replaced by a later
// picture before any blank showed them, or not handed over at all).
struct PresentedTally {
  int on_time = 0;
  int late = 0;
  std::uint64_t frames_late = 0;
  int replaced = 0;
  // Handed over and not yet reported.
  int pending = 0;
};

// Shows the pictures of one native window of the program through the display server, which
// holds each picture handed over for a blank and shows it at that blank, whatever the program is
// doing by then. Called on the UI thread only.
class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  // Shows `picture`, in device pixels and as large as the window, from the blank `target_msc` of
  // the server's count on; a picture for a blank already past is shown at the next one. A later
  // picture for the same blank takes its place. An empty picture is not handed over.
  virtual void show_at(const QImage& picture, std::uint64_t target_msc) = 0;
  // Shows `picture` from the next blank. Pictures handed over for later blanks still follow it,
  // each at its own.
  virtual void show_next(const QImage& picture) = 0;
  // Hands nothing over any more, and counts nothing: the window is about to go. The server has
  // no way to take back what it holds, so pictures handed over for later blanks still reach the
  // window, which is hidden by then.
  virtual void withdraw() = 0;
  // What became of the changes since the last call, as far as the server has reported it.
  virtual PresentedTally take_tally() = 0;
};

// Whether the platform has a presenter to give: X11 with the Present extension, from a server
// that is no XWayland, and whose pixels the program can write as they are.
bool platform_presents_ahead();
// A presenter of `window`, which is a native window of the program, or null where the platform
// has none for it.
std::unique_ptr<FramePresenter> platform_frame_presenter(QWindow* window);

}  // namespace sorvani

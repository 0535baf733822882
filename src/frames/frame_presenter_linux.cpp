/*
 * Gives out presenters over the connection from trusted_x11_present; PresentPresenter::of may
 * still refuse a window, so a true platform_presents_ahead does not promise one.
 */
#include <QWindow>

#include "frames/frame_presenter.h"
#include "frames/frames_log.h"
#include "frames/present_presenter.h"
#include "frames/x11_present.h"

namespace sorvani {

bool platform_presents_ahead() { return trusted_x11_present().connection != nullptr; }

std::unique_ptr<FramePresenter> platform_frame_presenter(QWindow* window) {
  const X11Present x11 = trusted_x11_present();
  if (!x11.connection) return nullptr;
  auto made = PresentPresenter::of(x11.connection, static_cast<std::uint32_t>(window->winId()));
  if (made.why_not) {
    qCWarning(frames_log).noquote() << QStringLiteral("数字不能提前交给 X 服务器，逐个按时显示：") +
                                           PresentPresenter::words_for(*made.why_not);
  }
  // Null where why_not was set. A member is not moved implicitly on return, so the unique_ptr
  // needs std::move.
  return std::move(made.presenter);
}

}  // namespace sorvani

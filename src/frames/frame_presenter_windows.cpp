#include "frames/frame_presenter.h"

namespace sorvani {

// The Windows compositor takes each change as it is made (see docs/timing.md for the way ahead).
bool platform_presents_ahead() { return false; }

std::unique_ptr<FramePresenter> platform_frame_presenter(QWindow*) { return nullptr; }

}  // namespace sorvani

#include "frames/wayland_module.h"

namespace sorvani {

LoadedClock load_wayland_frame_clock() { return {nullptr, QStringLiteral("这个版本构建时没有 Wayland 帧时钟")}; }

}  // namespace sorvani

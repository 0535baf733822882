#pragma once

#include <QLoggingCategory>

namespace sorvani {

// The frame clocks' diagnostics for developers and support: why a screen that could have a grid
// has none. On at warning level; QT_LOGGING_RULES="sorvani.frames=false" silences it.
Q_DECLARE_LOGGING_CATEGORY(frames_log)

}  // namespace sorvani

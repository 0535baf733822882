#pragma once

#include <QLoggingCategory>

namespace sorvani {

// The settings file's diagnostics for developers and support: why a save failed where nobody is
// told otherwise. On at warning level; QT_LOGGING_RULES="sorvani.settings=false" silences it.
Q_DECLARE_LOGGING_CATEGORY(settings_log)

}  // namespace sorvani

#pragma once

#include <QLoggingCategory>

namespace sorvani {

// The raised priority's diagnostics for developers and support: why a practice's threads were
// not lifted as far as asked. On at warning level; QT_LOGGING_RULES="sorvani.priority=false"
// silences it.
Q_DECLARE_LOGGING_CATEGORY(priority_log)

}  // namespace sorvani

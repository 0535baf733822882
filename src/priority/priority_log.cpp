/*
 * Defines the shared logging category, with debug and info messages off by default.
 */
#include "priority/priority_log.h"

namespace sorvani {

Q_LOGGING_CATEGORY(priority_log, "sorvani.priority", QtWarningMsg)

}  // namespace sorvani

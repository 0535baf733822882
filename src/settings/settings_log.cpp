/*
 * Defines the logging category that settings code sends its warnings to.
 */
#include "settings/settings_log.h"

namespace sorvani {

Q_LOGGING_CATEGORY(settings_log, "sorvani.settings", QtWarningMsg)

}  // namespace sorvani

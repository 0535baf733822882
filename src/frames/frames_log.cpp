/*
 * Defines the logging category, with debug and info messages off by default.
 */
#include "frames/frames_log.h"

namespace sorvani {

Q_LOGGING_CATEGORY(frames_log, "sorvani.frames", QtWarningMsg)

}  // namespace sorvani

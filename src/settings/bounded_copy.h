#pragma once

#include <QFileDevice>

namespace sorvani {

// Copies all of `from`, from its start, into `to`, but never more than `most_bytes`: false where
// `from` holds more, even if it grew while it was copied, or where a read or a write fails.
bool copy_bounded(QFileDevice& from, QFileDevice& to, qint64 most_bytes);

}  // namespace sorvani

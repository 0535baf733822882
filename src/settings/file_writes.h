#pragma once

#include <QByteArray>
#include <QFileDevice>

namespace sorvani {

// Writes all of `bytes` to `file`; false where the system took less.
bool write_all(QFileDevice& file, const QByteArray& bytes);

// Has the system write what it holds of `file` to the disk, so that a power cut cannot leave it
// empty or half written; false where that fails. Each platform's own.
bool sync_to_disk(QFileDevice& file);

}  // namespace sorvani

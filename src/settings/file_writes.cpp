/*
 * Counts a write as done only once Qt's own buffer is flushed too.
 */
#include "settings/file_writes.h"

namespace sorvani {

bool write_all(QFileDevice& file, const QByteArray& bytes) { return file.write(bytes) == bytes.size() && file.flush(); }

}  // namespace sorvani

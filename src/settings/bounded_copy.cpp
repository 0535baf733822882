#include "settings/bounded_copy.h"

#include <algorithm>

namespace sorvani {

bool copy_bounded(QFileDevice& from, QFileDevice& to, qint64 most_bytes) {
  constexpr qint64 chunk = qint64(1) << 16;
  if (!from.seek(0)) return false;
  for (qint64 copied = 0;;) {
    // One byte past the bound is asked for, so that a file that has grown past it shows.
    const QByteArray bytes = from.read(std::min(chunk, most_bytes + 1 - copied));
    if (from.error() != QFileDevice::NoError) return false;
    if (bytes.isEmpty()) return true;
    copied += bytes.size();
    if (copied > most_bytes || to.write(bytes) != bytes.size()) return false;
  }
}

}  // namespace sorvani

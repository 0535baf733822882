#include "ui/window_placement.h"

#include <algorithm>

namespace sorvani {

namespace {

// The start of a span `length` long centred on the span `over_length` long from `over_start`,
// moved inside [low, high) as far as it fits; one too long for it starts at `low`.
int fitted_start(int over_start, int over_length, int length, int low, int high) {
  return std::max(low, std::min(over_start + (over_length - length) / 2, high - length));
}

}  // namespace

QRect placed_geometry(QSize wanted, QMargins frame, const QRect& available, const QRect& over) {
  const QSize room = available.size().shrunkBy(frame).expandedTo({1, 1});
  const QSize framed = wanted.boundedTo(room).grownBy(frame);
  const QRect outer(
      fitted_start(over.left(), over.width(), framed.width(), available.left(), available.left() + available.width()),
      fitted_start(over.top(), over.height(), framed.height(), available.top(), available.top() + available.height()),
      framed.width(), framed.height());
  return outer.marginsRemoved(frame);
}

}  // namespace sorvani

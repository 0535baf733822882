#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace sorvani {

// Where a top-level window goes so that it is whole on the screen, frame included: at the size
// it asks for, `wanted`, where that fits the screen's free area `available` with the window
// manager's `frame` around it, else as large as that area allows; centred over `over`, and moved
// as little as it takes to lie wholly inside `available`. Returns the geometry of the window's
// own area, inside the frame, as Qt sets it.
QRect placed_geometry(QSize wanted, QMargins frame, const QRect& available, const QRect& over);

}  // namespace sorvani

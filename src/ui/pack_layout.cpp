#include "ui/pack_layout.h"

#include <QWidget>
#include <algorithm>

namespace sorvani {

namespace {

// The size an item asks for; wrapped text asks for the height its own width needs.
QSize natural_size(const QLayoutItem* item) {
  QSize hint = item->sizeHint();
  if (item->hasHeightForWidth()) hint.setHeight(item->heightForWidth(hint.width()));
  return hint;
}

}  // namespace

PackLayout::PackLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

PackLayout::~PackLayout() {
  for (const auto& slot : slots_) delete slot.item;
}

PackLayout* PackLayout::of(QWidget* parent) {
  if (auto* existing = qobject_cast<PackLayout*>(parent->layout())) return existing;
  return new PackLayout(parent);
}

void PackLayout::pack(QWidget* widget, Side side) {
  addChildWidget(widget);
  slots_.push_back({new QWidgetItem(widget), side});
  invalidate();
}

void PackLayout::addItem(QLayoutItem* item) { slots_.push_back({item, Side::top}); }

QSize PackLayout::walk(const QRect& area, bool place, std::size_t first) const {
  QRect cavity = area;
  QSize needed(0, 0);
  for (std::size_t index = first; index < slots_.size(); ++index) {
    const Slot& slot = slots_[index];
    const QSize hint = natural_size(slot.item);
    const QSize taken(area.width() - cavity.width(), area.height() - cavity.height());
    needed = needed.expandedTo(taken + hint);
    // A widget that can be smaller than it asks leaves the ones after it their room, down to its
    // own minimum, where there is not enough for all: a short window squeezes the number display,
    // not the buttons under it out of sight.
    QSize room = cavity.size();
    const QSize least = slot.item->minimumSize();
    if (least.width() < hint.width() || least.height() < hint.height()) {
      const QSize later = walk(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), false, index + 1);
      if (slot.side == Side::left) {
        room.setWidth(std::max(least.width(), cavity.width() - later.width()));
      } else {
        room.setHeight(std::max(least.height(), cavity.height() - later.height()));
      }
    }
    const int width = std::clamp(hint.width(), 0, std::min(room.width(), cavity.width()));
    const int height = std::clamp(hint.height(), 0, std::min(room.height(), cavity.height()));
    QRect spot;
    switch (slot.side) {
      case Side::top:
        spot = QRect(cavity.x() + (cavity.width() - width) / 2, cavity.y(), width, height);
        cavity.setTop(cavity.top() + height);
        break;
      case Side::bottom:
        spot = QRect(cavity.x() + (cavity.width() - width) / 2, cavity.bottom() + 1 - height, width, height);
        cavity.setBottom(cavity.bottom() - height);
        break;
      case Side::left:
        spot = QRect(cavity.x(), cavity.y() + (cavity.height() - height) / 2, width, height);
        cavity.setLeft(cavity.left() + width);
        break;
    }
    if (place) slot.item->setGeometry(spot);
  }
  return needed;
}

QSize PackLayout::sizeHint() const { return walk(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), false, 0); }

// A packed window may be made as small as the user likes; what does not fit is clipped.
QSize PackLayout::minimumSize() const { return {0, 0}; }

void PackLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  walk(rect, true, 0);
}

QLayoutItem* PackLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? slots_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* PackLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = slots_[static_cast<std::size_t>(index)].item;
  slots_.erase(slots_.begin() + index);
  return item;
}

int PackLayout::count() const { return static_cast<int>(slots_.size()); }

}  // namespace sorvani

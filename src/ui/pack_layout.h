#pragma once

#include <QLayout>
#include <vector>

namespace sorvani {

// Places widgets one after another, each in the space the earlier ones left free: a widget packed
// at the top or the bottom takes a strip across that space, one packed at the left a column down
// it. Each keeps its natural size, shrunk to what is left, and is centred in its strip or column;
// one that may be smaller than it asks gives way to those after it when there is not room for all.
// Its size hint is what its widgets need, whatever the parent asked for.
class PackLayout final : public QLayout {
  Q_OBJECT

 public:
  enum class Side { top, bottom, left };

  explicit PackLayout(QWidget* parent);
  ~PackLayout() override;

  // The parent's packing layout, made when it has none yet.
  static PackLayout* of(QWidget* parent);

  void pack(QWidget* widget, Side side);

  void addItem(QLayoutItem* item) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;

 private:
  struct Slot {
    QLayoutItem* item;
    Side side;
  };
  // Lays the slots from `first` on out in `area`, giving each item its place there when `place`
  // is set, and returns the size they need: every strip or column beside all those before it.
  // The size hint and the geometry both come from this one walk, so the two can never disagree.
  QSize walk(const QRect& area, bool place, std::size_t first) const;

  std::vector<Slot> slots_;
};

}  // namespace sorvani

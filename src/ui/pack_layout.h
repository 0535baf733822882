#pragma once

#include <QLayout>
#include <vector>

namespace sorvani {

// Places widgets the way a save_parameters does: each takes a strip across the top or bottom, or a column
// at the left, of the space still free, keeps its natural size (shrunk to what is left) and is
// centred in its strip or column. Its size hint is what its widgets need, whatever the parent
// asked for.
class PackLayout final : public QLayout {
  Q_OBJECT

 public:
  enum class Side { top, bottom, left };

  explicit PackLayout(QWidget* parent);
  ~PackLayout() override;

  // The parent's save_parameters, made when it has none yet.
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
  std::vector<Slot> slots_;
};

}  // namespace sorvani

#include "ui/answer_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "drill/answer_text.h"

namespace sorvani {

namespace {

// Draws each line as a label draws its lines: centred, in the view's font, one line spacing
// high, with the selection behind it.
class LineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignHCenter | Qt::AlignTop, index.data().toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {1, option.fontMetrics.lineSpacing()};
  }
};

}  // namespace

void AnswerLines::set_totals(std::vector<Total> totals) {
  beginResetModel();
  totals_ = std::move(totals);
  endResetModel();
}

QString AnswerLines::line(int row) const {
  return QString::fromStdString(answer_line(totals_, static_cast<std::size_t>(row)));
}

int AnswerLines::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(answer_line_count(totals_));
}

QVariant AnswerLines::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  // Shown without its line feed; the row itself ends the line.
  QString text = line(index.row());
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

AnswerView::AnswerView(QWidget* parent) : QListView(parent) {
  setModel(&lines_);
  setItemDelegate(new LineDelegate(this));
  // Every line is as high as the next, so the view never measures the lines out of sight.
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  viewport()->setBackgroundRole(QPalette::Window);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize AnswerView::sizeHint() const {
  const int rows = lines_.rowCount();
  return {QListView::sizeHint().width(), rows * fontMetrics().lineSpacing() + 2 * frameWidth()};
}

QSize AnswerView::minimumSizeHint() const { return {0, 0}; }

void AnswerView::keyPressEvent(QKeyEvent* event) {
  if (!event->matches(QKeySequence::Copy)) {
    QListView::keyPressEvent(event);
    return;
  }
  QModelIndexList selected = selectionModel()->selectedRows();
  std::ranges::sort(selected, {}, &QModelIndex::row);
  QString text;
  for (const QModelIndex& index : selected) text += lines_.line(index.row());
  QApplication::clipboard()->setText(text);
}

}  // namespace sorvani

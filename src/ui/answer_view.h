#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <vector>

#include "drill/total.h"

namespace sorvani {

// The answer text, one row a line. Lines are made only when a row is drawn or copied, so a list
// of any length opens at once.
class AnswerLines final : public QAbstractListModel {
  Q_OBJECT

 public:
  void set_totals(std::vector<Total> totals);
  const std::vector<Total>& totals() const { return totals_; }
  // Line `row` as the text has it, line feed included.
  QString line(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Total> totals_;
};

// Shows the answer lines as one label would: centred, at the font's line spacing, on the
// window's background, asking for the height of all its lines. Only the lines in view are laid
// out and drawn. Selected lines copy as the text has them.
class AnswerView final : public QListView {
  Q_OBJECT

 public:
  explicit AnswerView(QWidget* parent);

  AnswerLines& lines() { return lines_; }
  const AnswerLines& lines() const { return lines_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  AnswerLines lines_;
};

}  // namespace sorvani

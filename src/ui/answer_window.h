#pragma once

#include <QWidget>
#include <vector>

#include "drill/total.h"

namespace sorvani {

class AnswerView;

// The answer window, "答案显示窗口", 1000 × 500: the totals numbered from 1, five to a line, centred
// line by line in 微软雅黑 20, with "关闭" under them. A list too long for the window scrolls inside
// it, so every total stays readable and "关闭" stays in view. Deletes itself when closed.
class AnswerWindow final : public QWidget {
  Q_OBJECT

 public:
  AnswerWindow();

  // Shows `totals`, oldest first; the window stands before any total is taken for it.
  void show_totals(std::vector<Total> totals);
  // The text as it is shown, and as it is copied whole.
  QString text() const;

 private:
  AnswerView* view_;
};

}  // namespace sorvani

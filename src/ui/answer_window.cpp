#include "ui/answer_window.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "drill/answer_text.h"
#include "ui/answer_view.h"
#include "ui/close_button.h"
#include "ui/fonts.h"
#include "ui/top_level.h"

namespace sorvani {

AnswerWindow::AnswerWindow() : view_(new AnswerView(this)) {
  set_up_top_level(this, QStringLiteral("answers"), QStringLiteral("答案显示窗口"), {1000, 500});

  view_->setObjectName("answer_text");
  view_->setFont(yahei(20));

  QPushButton* close = add_close_button(this);

  // The view asks for all its lines: a short list takes just its own lines with "关闭" right
  // under them, and a long one is shrunk to the window and scrolls.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void AnswerWindow::show_totals(std::vector<Total> totals) { view_->lines().set_totals(std::move(totals)); }

QString AnswerWindow::text() const { return QString::fromStdString(answer_text(view_->lines().totals())); }

}  // namespace sorvani

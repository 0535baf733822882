#include "ui/answer_window.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "drill/answer_text.h"
#include "ui/close_button.h"
#include "ui/fonts.h"

namespace sorvani {

namespace {

// Asks for the whole of its text, so a short list takes just its own lines and the button sits
// right under them; the layout shrinks it, and it scrolls, only when the window is too small.
class TextArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame, frame);
  }
};

}  // namespace

AnswerWindow::AnswerWindow() : answer_text_(new QLabel) {
  setObjectName("answers");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("答案显示窗口"));
  resize(1000, 500);

  answer_text_->setObjectName("answer_text");
  answer_text_->setTextFormat(Qt::PlainText);
  answer_text_->setFont(yahei(20));
  answer_text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  answer_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* area = new TextArea(this);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(answer_text_);

  QPushButton* close = add_close_button(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(area);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void AnswerWindow::show_totals(const std::vector<Total>& totals) {
  answer_text_->setText(QString::fromStdString(answer_text(totals)));
}

QString AnswerWindow::text() const { return answer_text_->text(); }

}  // namespace sorvani

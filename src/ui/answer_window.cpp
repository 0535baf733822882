#include "ui/answer_window.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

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

QWidget* make_answer_window(const std::string& text) {
  auto* window = new QWidget;
  window->setObjectName("answers");
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("答案显示窗口"));
  window->resize(1000, 500);

  auto* label = new QLabel(QString::fromStdString(text));
  label->setObjectName("answer_text");
  label->setTextFormat(Qt::PlainText);
  label->setFont(yahei(20));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* area = new TextArea(window);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(label);

  QPushButton* close = add_close_button(window);

  auto* layout = new QVBoxLayout(window);
  layout->addWidget(area);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return window;
}

}  // namespace sorvani

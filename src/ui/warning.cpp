#include "ui/warning.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/close_button.h"
#include "ui/top_level.h"

namespace sorvani {

QWidget* make_warning_window(MessageKey key, const QString& detail) {
  auto* window = new QWidget;
  set_up_top_level(window, QStringLiteral("warning"), QStringLiteral("警告！"), {400, 150});
  // A dialog's frame: a title and a close button, nothing to minimise or maximise. Still a window
  // of its own, with no parent, that keeps nothing else from working.
  window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  const std::string_view text = message(key).text;
  QString shown = QString::fromUtf8(text);
  if (!detail.isEmpty()) shown += QLatin1Char('\n') + detail;
  auto* message = new QLabel(shown, window);
  message->setObjectName("message");
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  QPushButton* close = add_close_button(window);

  // The message and its button together in the middle of the window, the room the window has
  // beyond them shared above and below.
  auto* layout = new QVBoxLayout(window);
  layout->addStretch();
  layout->addWidget(message, 0, Qt::AlignHCenter);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  layout->addStretch();
  // As wide as the text on one line, or as the window has room for: a wrapped label would
  // otherwise settle on a width of its own choosing, about half the window's.
  const QMargins margins = layout->contentsMargins();
  const int room = window->width() - margins.left() - margins.right();
  message->setFixedWidth(std::min(message->fontMetrics().horizontalAdvance(message->text()) + 1, room));
  if (!detail.isEmpty()) window->resize(window->width(), std::max(window->height(), layout->sizeHint().height()));
  return window;
}

}  // namespace sorvani

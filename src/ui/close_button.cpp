#include "ui/close_button.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace sorvani {

QPushButton* add_close_button(QWidget* window) {
  auto* close = new QPushButton(QStringLiteral("关闭"), window);
  close->setObjectName("close");
  // Drawn as the default button; plain windows have no default-button keys, so the shortcuts
  // below give it those.
  close->setDefault(true);
  close->setFocus();
  QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    new QShortcut(QKeySequence(key), window, close, &QPushButton::click);
  }
  return close;
}

}  // namespace sorvani

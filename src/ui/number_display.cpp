#include "ui/number_display.h"

#include <QImage>
#include <QPainter>

namespace sorvani {

namespace {
constexpr int width_in_digits = 10;
}  // namespace

NumberDisplay::NumberDisplay(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

QSize NumberDisplay::sizeHint() const {
  const QFontMetrics metrics(font());
  const int frame = 2 * (frameWidth() + margin());
  return {metrics.horizontalAdvance(QLatin1Char('0')) * width_in_digits + frame, metrics.height() + frame};
}

QSize NumberDisplay::minimumSizeHint() const { return {0, 0}; }

void NumberDisplay::warm_glyphs() const {
  const QString glyphs = QStringLiteral("0123456789-写答案");
  const QFontMetrics metrics(font());
  QImage canvas(metrics.horizontalAdvance(glyphs) + 1, metrics.height(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setFont(font());
  painter.drawText(0, metrics.ascent(), glyphs);
}

void NumberDisplay::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  Q_EMIT painted();
}

}  // namespace sorvani

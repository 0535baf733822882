#include "ui/number_display.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace sorvani {

namespace {

constexpr int width_in_digits = 10;
// Antialiased edges may reach a pixel or two beyond a glyph's bounding box.
constexpr int edge = 3;

// Static text named by what the display shows, as a label would be.
class DisplayAccessible final : public QAccessibleWidget {
 public:
  explicit DisplayAccessible(NumberDisplay* display) : QAccessibleWidget(display, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<const NumberDisplay*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* display_accessible(const QString& key, QObject* object) {
  if (key == QLatin1String(NumberDisplay::staticMetaObject.className())) {
    return new DisplayAccessible(static_cast<NumberDisplay*>(object));
  }
  return nullptr;
}

}  // namespace

NumberDisplay::NumberDisplay(QWidget* parent) : QWidget(parent) {
  static const bool accessible = (QAccessible::installFactory(display_accessible), true);
  (void)accessible;
  // Every pixel that changes is painted here, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize NumberDisplay::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QLatin1Char('0')) * width_in_digits, metrics.height()};
}

QSize NumberDisplay::minimumSizeHint() const { return {0, 0}; }

QPoint NumberDisplay::origin(const QString& text) const {
  const QFontMetrics metrics(font());
  return {(width() - metrics.horizontalAdvance(text)) / 2, (height() - metrics.height()) / 2 + metrics.ascent()};
}

QRect NumberDisplay::covered(const QString& text) const {
  return QFontMetrics(font()).boundingRect(text).translated(origin(text)).adjusted(-edge, -edge, edge, edge);
}

void NumberDisplay::show_text(const QColor& color, const QString& text) {
  const QRect dirty = covered(text_) | covered(text);
  const bool renamed = text != text_;
  color_ = color;
  text_ = text;
  repaint(dirty & rect());
  if (renamed && QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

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
  {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(origin(text_), text_);
  }
  Q_EMIT painted();
}

}  // namespace sorvani

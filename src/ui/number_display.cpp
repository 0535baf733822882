#include "ui/number_display.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "drill/number_stream.h"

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

void NumberDisplay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) glyphs_.clear();
  QWidget::changeEvent(event);
}

QSize NumberDisplay::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QLatin1Char('0')) * width_in_digits, metrics.height()};
}

QSize NumberDisplay::minimumSizeHint() const { return {0, 0}; }

const NumberDisplay::Glyph& NumberDisplay::glyph(QChar character, QRgb color) {
  const auto key = qMakePair(character.unicode(), color);
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return *found;
  const QRect ink = QFontMetrics(font()).boundingRect(character).adjusted(-edge, -edge, edge, edge);
  Glyph made{QImage(ink.size(), QImage::Format_ARGB32_Premultiplied), ink.topLeft()};
  made.image.fill(Qt::transparent);
  QPainter painter(&made.image);
  painter.setFont(font());
  painter.setPen(QColor::fromRgba(color));
  painter.drawText(-ink.topLeft(), QString(character));
  return *glyphs_.insert(key, std::move(made));
}

// Glyph by glyph, each at the pen's integer position, so that the text is laid out exactly as
// it is drawn.
QPoint NumberDisplay::origin(const QString& text) const {
  const QFontMetrics metrics(font());
  int advance = 0;
  for (const QChar character : text) advance += metrics.horizontalAdvance(character);
  return {(width() - advance) / 2, (height() - metrics.height()) / 2 + metrics.ascent()};
}

QRect NumberDisplay::covered(const QString& text) const {
  const QFontMetrics metrics(font());
  QPoint pen = origin(text);
  QRect area;
  for (const QChar character : text) {
    area |= metrics.boundingRect(character).translated(pen).adjusted(-edge, -edge, edge, edge);
    pen.rx() += metrics.horizontalAdvance(character);
  }
  return area;
}

void NumberDisplay::show_text(const QColor& color, const QString& text) {
  // Qt's X11 backing store asks the server for a round trip before it paints over pixels it has
  // sent through shared memory since the last one, and every number paints over the one before.
  // So each change also takes in one pixel of the display's top or bottom row, in turns, and
  // repaints that pixel alone the moment after: the round trip is made then, while the number
  // is on show, and the next change, which reaches to the other row, finds none of its pixels
  // waiting. Rows and not corners keep each painted area one rectangle, which Qt fills directly
  // rather than line by line.
  const QRect text_area = (covered(text_) | covered(text)) & rect();
  marker_on_top_ = !marker_on_top_;
  const QRect marker(text_area.left(), marker_on_top_ ? 0 : height() - 1, 1, 1);
  const bool renamed = text != text_;
  color_ = color;
  text_ = text;
  repaint(text_area | marker);
  QTimer::singleShot(0, this, [this, marker] { repaint(marker); });
  if (renamed && QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void NumberDisplay::warm_glyphs() {
  for (const char* color : {odd_color.data(), even_color.data()}) {
    for (const QChar character : QStringLiteral("0123456789-写答案")) glyph(character, QColor(color).rgba());
  }
}

void NumberDisplay::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    const QFontMetrics metrics(font());
    QPoint pen = origin(text_);
    for (const QChar character : text_) {
      const Glyph& drawn = glyph(character, color_.rgba());
      painter.drawImage(pen + drawn.offset, drawn.image);
      pen.rx() += metrics.horizontalAdvance(character);
    }
  }
  Q_EMIT painted();
}

}  // namespace sorvani

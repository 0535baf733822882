#include "ui/number_display.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "drill/number_stream.h"

namespace sorvani {

namespace {

constexpr int width_in_digits = 10;
// The smallest the display asks for: this many digits at this size.
constexpr int readable_digits = 4;
constexpr qreal readable_points = 48;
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

// Qt's X11 backing store (as of Qt 6.4.2) asks the server for a round trip before it paints over
// pixels it has sent through shared memory since the last one, and every number paints over the
// one before. No other platform's backing store does, so elsewhere a change is painted once.
bool overpainting_waits_for_x_server() {
  static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
  return xcb;
}

// The pixels that hold `area` scaled by `factor`: from logical pixels to the device's with the
// scale's ratio, and back with its inverse.
QRect scaled_outwards(const QRect& area, qreal factor) {
  const QRectF exact(area);
  return QRectF(exact.topLeft() * factor, exact.size() * factor).toAlignedRect();
}

// Glyph by glyph, each at the pen's integer position in device pixels, so that the text is laid
// out exactly as it is drawn.
int advance(const QFontMetrics& metrics, const QString& text) {
  int sum = 0;
  for (const QChar character : text) sum += metrics.horizontalAdvance(character);
  return sum;
}

}  // namespace

NumberDisplay::NumberDisplay(QWidget* parent) : QWidget(parent) {
  static const bool accessible = (QAccessible::installFactory(display_accessible), true);
  (void)accessible;
  // Every pixel that changes is painted here, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  set_color(Qt::white);
  next_blank_.setSingleShot(true);
  next_blank_.setTimerType(Qt::PreciseTimer);
  connect(&next_blank_, &QTimer::timeout, this, &NumberDisplay::catch_up_with_screen);
}

void NumberDisplay::present_through(const PresenterMaker& make) {
  // A native window of its own, which neither its parents nor its siblings need to be.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NativeWindow);
  winId();
  presenter_ = make(windowHandle());
  // Qt paints the window only where nothing else does.
  setAttribute(Qt::WA_PaintOnScreen, presenter_ != nullptr);
}

void NumberDisplay::show_text_at(const QColor& color, const QString& text, const CountedBlank& blank) {
  match_device();
  // A display with no room shows nothing, but still names the text from its blank on.
  if (has_room()) presenter_->show_at(picture(color, text), blank.msc);
  scheduled_.push_back({text, color, blank});
  if (!next_blank_.isActive()) catch_up_with_screen();
}

void NumberDisplay::catch_up_with_screen() {
  const auto now = std::chrono::steady_clock::now();
  bool renamed = false;
  while (!scheduled_.empty() && scheduled_.front().blank.at <= now) {
    renamed |= scheduled_.front().text != text_;
    text_ = scheduled_.front().text;
    shown_since_ = scheduled_.front().blank;
    set_color(scheduled_.front().color);
    scheduled_.pop_front();
  }
  if (!scheduled_.empty()) {
    next_blank_.start(std::chrono::ceil<std::chrono::milliseconds>(scheduled_.front().blank.at - now));
  }
  if (renamed) announce_name();
}

SteadyClock::duration NumberDisplay::frame_period() const {
  if (!shown_since_ || scheduled_.empty()) return longest_plausible_refresh_period;
  const CountedBlank& next = scheduled_.front().blank;
  return (next.at - shown_since_->at) / static_cast<std::int64_t>(next.msc - shown_since_->msc);
}

PresentedTally NumberDisplay::take_presented() { return presenter_ ? presenter_->take_tally() : PresentedTally{}; }

void NumberDisplay::withdraw() {
  if (presenter_) presenter_->withdraw();
  scheduled_.clear();
  shown_since_.reset();
  next_blank_.stop();
}

// Qt asks only a widget that paints on screen, as the display does with a presenter: it then has
// no engine, and Qt paints nothing of it. Otherwise Qt paints it through the window's backing store.
QPaintEngine* NumberDisplay::paintEngine() const { return nullptr; }

bool NumberDisplay::has_room() const { return !scaled_outwards(rect(), ratio_).isEmpty(); }

const QImage& NumberDisplay::picture(const QColor& color, const QString& text) {
  // One image, drawn over for each picture: the presenter has sent a picture on by the time it
  // returns, and fresh memory for every number would cost more than the drawing (each page of it
  // is first touched as it is filled).
  Q_ASSERT(has_room());
  const QSize size = scaled_outwards(rect(), ratio_).size();
  if (picture_.size() != size) picture_ = QImage(size, QImage::Format_RGB32);
  picture_.fill(palette().color(QPalette::Window));
  const QColor shown = color_;
  set_color(color);
  {
    QPainter painter(&picture_);
    draw_text(painter, text, picture_.rect());
  }
  set_color(shown);
  return picture_;
}

void NumberDisplay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) ratio_ = 0;
  QWidget::changeEvent(event);
}

void NumberDisplay::resizeEvent(QResizeEvent* event) {
  fitted_.clear();
  // The prompt's size may follow the display's.
  if (isVisible()) render_warm_glyphs();
  QWidget::resizeEvent(event);
}

// Qt 6.4 sends no event when a window moves to a screen of another scale, so the scale is
// checked whenever the display draws or lays out its text.
void NumberDisplay::match_device() {
  const qreal ratio = devicePixelRatioF();
  if (ratio == ratio_) return;
  ratio_ = ratio;
  device_font_ = font();
  // In points from here on, however the font was given, so that every size the display uses
  // scales and compares alike.
  const qreal points =
      device_font_.pointSizeF() > 0 ? device_font_.pointSizeF() : device_font_.pixelSize() * 72.0 / logicalDpiY();
  device_font_.setPointSizeF(points * ratio);
  glyphs_.clear();
  tinted_.clear();
  fitted_.clear();
}

NumberDisplay::GlyphKey NumberDisplay::glyph_key(QChar character, const QFont& font) {
  return quint64(std::lround(font.pointSizeF() * 10)) << 16 | character.unicode();
}

QFont NumberDisplay::fitted_font(const QString& text) const {
  if (const auto known = fitted_.constFind(text); known != fitted_.constEnd()) return *known;
  const QSize room = scaled_outwards(rect(), ratio_).size();
  const auto fits = [&](const QFont& font) {
    const QFontMetrics metrics(font);
    return advance(metrics, text) <= room.width() && metrics.height() <= room.height();
  };
  QFont font = device_font_;
  if (!fits(font)) {
    // Shrunk in proportion, then by a step at a time where rounding of the glyphs' advances
    // still leaves it a pixel too wide.
    const QFontMetrics full(font);
    const qreal share = std::min(qreal(room.width()) / std::max(1, advance(full, text)),
                                 qreal(room.height()) / std::max(1, full.height()));
    qreal points = std::floor(device_font_.pointSizeF() * share * 2) / 2;
    font.setPointSizeF(std::max(points, qreal(1)));
    while (points > 1 && !fits(font)) font.setPointSizeF(points -= 0.5);
  }
  // A few sizes at most in practice: one for each length of text that overflows.
  if (fitted_.size() > 64) fitted_.clear();
  fitted_.insert(text, font);
  return font;
}

QSize NumberDisplay::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QLatin1Char('0')) * width_in_digits, metrics.height()};
}

QSize NumberDisplay::minimumSizeHint() const {
  // Room for four digits at a size still read at a glance, where the window has it: the number
  // is drawn smaller to fit, never clipped, and below this it grows hard to read.
  QFont readable = font();
  readable.setPointSizeF(readable_points);
  const QFontMetrics metrics(readable);
  return {metrics.horizontalAdvance(QLatin1Char('0')) * readable_digits, metrics.height()};
}

NumberDisplay::Glyph& NumberDisplay::glyph(QChar character, const QFont& font) {
  const GlyphKey key = glyph_key(character, font);
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return *found;
  const QRect ink = QFontMetrics(font).boundingRect(character).adjusted(-edge, -edge, edge, edge);
  // Drawn in white on a coloured image first: Qt fills text on that format in this thread, but on
  // a byte-a-pixel image it hands the lines to its thread pool.
  QImage drawn(ink.size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(-ink.topLeft(), QString(character));
  }
  // Its coverage alone, a byte a pixel, later read as the index into a table of the colour at
  // each coverage.
  QImage coverage = drawn.convertToFormat(QImage::Format_Alpha8);
  coverage.reinterpretAsFormat(QImage::Format_Indexed8);
  return *glyphs_.insert(key, Glyph{std::move(coverage), ink.topLeft()});
}

QImage NumberDisplay::coloured(QChar character, const QFont& font) {
  const auto key = qMakePair(glyph_key(character, font), color_.rgb());
  if (const auto kept = tinted_.constFind(key); kept != tinted_.constEnd()) return *kept;
  Glyph& drawn = glyph(character, font);
  drawn.coverage.setColorTable(tints_);
  QImage image = drawn.coverage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (ratio_ > 1) tinted_.insert(key, image);
  return image;
}

QPoint NumberDisplay::origin(const QString& text) const {
  const QFontMetrics metrics(fitted_font(text));
  const QSize area = scaled_outwards(rect(), ratio_).size();
  return {(area.width() - advance(metrics, text)) / 2, (area.height() - metrics.height()) / 2 + metrics.ascent()};
}

QRect NumberDisplay::covered(const QString& text) const {
  const QFontMetrics metrics(fitted_font(text));
  QPoint pen = origin(text);
  QRect area;
  for (const QChar character : text) {
    area |= metrics.boundingRect(character).translated(pen).adjusted(-edge, -edge, edge, edge);
    pen.rx() += metrics.horizontalAdvance(character);
  }
  return area;
}

QRect NumberDisplay::logical_area(const QString& text) const { return scaled_outwards(covered(text), 1 / ratio_); }

void NumberDisplay::show_text(const QColor& color, const QString& text) {
  match_device();
  const QRect text_area = (logical_area(text_) | logical_area(text)) & rect();
  const bool renamed = text != text_;
  set_color(color);
  text_ = text;
  if (presenter_) {
    // Shown from the next blank; the display names it from now on, whatever was handed over for
    // later blanks (a practice hands nothing over for a later blank and then makes a change at
    // once, unless the screen stopped telling its blanks).
    scheduled_.clear();
    next_blank_.stop();
    shown_since_.reset();
    if (has_room()) presenter_->show_next(picture(color_, text_));
    last_painted_ = std::chrono::steady_clock::now();
    Q_EMIT painted();
  } else if (overpainting_waits_for_x_server()) {
    // Each change also takes in one pixel of the display's top or bottom row, in turns, and
    // repaints that pixel alone the moment after: the round trip is made then, while the number
    // is on show, and the next change, which reaches to the other row, finds none of its pixels
    // waiting. Rows and not corners keep each painted area one rectangle, which Qt fills
    // directly rather than line by line.
    marker_on_top_ = !marker_on_top_;
    const QRect marker(text_area.left(), marker_on_top_ ? 0 : height() - 1, 1, 1);
    repaint(text_area | marker);
    QTimer::singleShot(0, this, [this, marker] { repaint(marker); });
  } else {
    repaint(text_area);
  }
  if (renamed) announce_name();
}

void NumberDisplay::announce_name() {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void NumberDisplay::showEvent(QShowEvent* event) {
  // A window's scale and size are known for certain only once it is shown, and a style may have
  // changed the font since: the glyphs any of these made anew are rendered now rather than in the
  // first changes of the first practice. Those still valid are kept.
  render_warm_glyphs();
  QWidget::showEvent(event);
}

void NumberDisplay::warm_glyphs(const QList<QColor>& colors) {
  warm_colors_ = colors;
  render_warm_glyphs();
}

void NumberDisplay::render_warm_glyphs() {
  match_device();
  // The prompt is wider than any usual number and may be drawn smaller, where it does not fit at
  // full size: in the size it is drawn in at the display's present size.
  const QString prompt = QString::fromUtf8(prompt_text.data(), static_cast<qsizetype>(prompt_text.size()));
  const QFont prompt_font = fitted_font(prompt);
  const QColor shown = color_;
  for (const QColor& color : warm_colors_) {
    set_color(color);
    for (const QChar character : QStringLiteral("0123456789-")) coloured(character, device_font_);
    for (const QChar character : prompt) coloured(character, prompt_font);
  }
  set_color(shown);
}

// The colour at every coverage from none to full, as the glyphs' colour table.
void NumberDisplay::set_color(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  tints_.resize(256);
  for (int coverage = 0; coverage < 256; ++coverage) {
    tints_[coverage] = qRgba(color.red(), color.green(), color.blue(), coverage);
  }
}

void NumberDisplay::paintEvent(QPaintEvent* event) {
  match_device();
  if (presenter_) {
    // Exposed, resized or moved to another scale: what shows now is drawn anew, and so is each
    // text handed over for a blank still to come, for the same blank, in place of the old
    // picture. What shows now goes for the next blank, unless a change may be due at that one:
    // the server keeps only the last picture handed over for a blank, and that change brings
    // the new size itself.
    catch_up_with_screen();
    if (!has_room()) return;
    if (scheduled_.empty() || scheduled_.front().blank.at - std::chrono::steady_clock::now() >= 2 * frame_period()) {
      presenter_->show_next(picture(color_, text_));
    }
    for (const Scheduled& coming : scheduled_)
      presenter_->show_at(picture(coming.color, coming.text), coming.blank.msc);
    return;
  }
  {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    // The glyphs were rendered for this screen's pixels: they are placed in device pixels, one
    // to one, never stretched.
    painter.scale(1 / ratio_, 1 / ratio_);
    draw_text(painter, text_, scaled_outwards(event->rect(), ratio_));
  }
  last_painted_ = std::chrono::steady_clock::now();
  Q_EMIT painted();
}

void NumberDisplay::draw_text(QPainter& painter, const QString& text, const QRect& within) {
  const QFont font = fitted_font(text);
  const QFontMetrics metrics(font);
  QPoint pen = origin(text);
  for (const QChar character : text) {
    const Glyph& drawn = glyph(character, font);
    const QRect place(pen + drawn.offset, drawn.coverage.size());
    if (place.intersects(within)) painter.drawImage(place.topLeft(), coloured(character, font));
    pen.rx() += metrics.horizontalAdvance(character);
  }
}

}  // namespace sorvani

#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "drill/frame_grid.h"
#include "frames/frame_presenter.h"

namespace sorvani {

// The large number display. It asks for a fixed width of ten digits and one line, whatever it
// shows, so changing the number never moves the layout, and gives way down to four digits at a
// size still readable. A text too large for the room it is given is drawn smaller, at the
// largest size that fits, never clipped; with no room at all (a window made as small as the
// user likes) it shows nothing, and still names what it would show. It draws its text itself
// so that a new number costs as little as the display allows: each glyph is rendered once, at the
// screen's own resolution, and then only coloured and copied pixel for pixel; only the pixels
// where the old or the new text stands are painted and sent to the screen, and nothing else of the
// window is
// laid out again. Assistive tools read it as static text named by what it shows.
//
// Where the platform has a presenter, the display is a native window of its own that Qt does not
// paint: each text is drawn whole into a picture and handed to the display server, ahead of time
// for the blank that must first show it, or for the next blank where it is shown at once.
class NumberDisplay final : public QWidget {
  Q_OBJECT

 public:
  explicit NumberDisplay(QWidget* parent);

  QString text() const { return text_; }
  QColor color() const { return color_; }
  // Shows `text` in `color`: painted and handed to the window system before it returns.
  void show_text(const QColor& color, const QString& text);
  // When the last paint ended.
  std::chrono::steady_clock::time_point last_painted() const { return last_painted_; }

  // Makes the display a native window shown through the presenter `make` gives for it, where it
  // gives one; else the display stays as Qt paints it.
  using PresenterMaker = std::function<std::unique_ptr<FramePresenter>(QWindow*)>;
  void present_through(const PresenterMaker& make);
  // Whether texts can be handed over ahead of time, for a blank.
  bool presents_ahead() const { return presenter_ != nullptr; }
  // The colour of the last text handed over, or of the one shown where none is to come.
  QColor color_to_come() const { return scheduled_.empty() ? color_ : scheduled_.back().color; }
  // Hands `text` in `color` over for `blank` (its target MSC); the display says it shows it from
  // the blank's moment on.
  void show_text_at(const QColor& color, const QString& text, const CountedBlank& blank);
  // What the display server reported of the texts handed over for a blank, since the last call.
  PresentedTally take_presented();
  // Nothing handed over ahead of time appears any more: the window is going.
  void withdraw();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Renders every glyph the display will show before the first practice needs them, in each of
  // `colors` where glyphs are kept coloured; again when the display is shown, where the font or
  // the scale it was first rendered for has changed by then.
  void warm_glyphs(const QList<QColor>& colors);

 Q_SIGNALS:
  // After each paint has finished: the number is drawn into the window's backing store, and
  // reaches the screen later, when the window system shows it. Lets a benchmark time the paint.
  void painted();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  QPaintEngine* paintEngine() const override;

 private:
  // A text handed over for a blank, until the blank's moment.
  struct Scheduled {
    QString text;
    QColor color;
    CountedBlank blank;
  };
  // How much of each device pixel a glyph covers, and where it stands from the pen.
  struct Glyph {
    QImage coverage;
    QPoint offset;
  };
  // A glyph's character and the size of the font it was rendered in, in tenths of a point.
  using GlyphKey = quint64;
  static GlyphKey glyph_key(QChar character, const QFont& font);
  Glyph& glyph(QChar character, const QFont& font);
  // The glyph in the display's colour, ready to draw.
  QImage coloured(QChar character, const QFont& font);
  // The font `text` is drawn in: `device_font_` where the text fits the display, else the largest
  // smaller size at which it does.
  QFont fitted_font(const QString& text) const;
  void set_color(const QColor& color);
  // Renders the digits, the minus and the prompt, in each colour of `warm_colors_`.
  void render_warm_glyphs();
  // Drops the rendered glyphs when the screen's scale or the font has changed since they were made.
  void match_device();

  // Where `text` is drawn, in device pixels: its baseline's start, and the pixels its glyphs cover.
  QPoint origin(const QString& text) const;
  QRect covered(const QString& text) const;
  // The widget's area, in logical pixels, that holds every device pixel `text` covers.
  QRect logical_area(const QString& text) const;
  // Draws `text` in the display's colour, in device pixels, where it meets `within`.
  void draw_text(QPainter& painter, const QString& text, const QRect& within);
  // The whole display showing `text` in `color`, in device pixels, until the next call.
  const QImage& picture(const QColor& color, const QString& text);
  // The texts whose blanks have come are what the display shows.
  void catch_up_with_screen();
  // Whether the display has a pixel to show on.
  bool has_room() const;
  // The screen's refresh period, as far as the blanks of what shows and of what is to come tell
  // it; the longest plausible where they do not.
  SteadyClock::duration frame_period() const;
  // Tells assistive tools that what the display shows, and so its name, has changed.
  void announce_name();

  bool marker_on_top_ = false;
  std::chrono::steady_clock::time_point last_painted_{};
  QString text_ = QStringLiteral("000");
  QColor color_;
  QList<QRgb> tints_;
  // At 200 points Qt draws text as paths every time, which cost more than all the rest of a
  // change of number, and its own glyph cache does not take glyphs that large; the rendered
  // glyphs are kept instead, by character. Each keeps one byte of coverage a device pixel,
  // serving both colours in a quarter of the room of one coloured image; `tints_` gives the
  // colour at each coverage. They are made for one scale of the screen, `ratio_`, with the
  // widget's font enlarged by it, `device_font_`.
  QHash<GlyphKey, Glyph> glyphs_;
  // On a scaled screen a glyph has four times the pixels or more, and colouring it on every paint
  // costs more than all the rest of a change; there each glyph is kept coloured too, in each colour
  // it has been shown in (the two of the numbers and the first white), made once.
  QHash<QPair<GlyphKey, QRgb>, QImage> tinted_;
  qreal ratio_ = 0;
  QFont device_font_;
  // The colours warm_glyphs() renders in.
  QList<QColor> warm_colors_;
  // The font of each text that has been laid out, for the display's present size and scale.
  mutable QHash<QString, QFont> fitted_;
  std::unique_ptr<FramePresenter> presenter_;
  QImage picture_;
  // In the order of their blanks.
  std::deque<Scheduled> scheduled_;
  // The blank the text shown came for, where it was handed over for one.
  std::optional<CountedBlank> shown_since_;
  QTimer next_blank_;
};

}  // namespace sorvani

#include "ui/number_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <optional>

#include "drill/number_stream.h"
#include "ui/fonts.h"

namespace sorvani {
namespace {

QColor color_of(std::string_view name) { return QColor(QString::fromLatin1(name.data(), qsizetype(name.size()))); }

// A display as the program has it, 200 points on black, in a window of its own.
struct DisplayRig {
  QWidget window;
  NumberDisplay* display = new NumberDisplay(&window);

  DisplayRig() {
    window.resize(820, 340);
    display->setFont(yahei(200));
    display->setGeometry(10, 10, 800, 320);
    // The display paints its own ground in its palette's window colour, black as in the program.
    QPalette palette = display->palette();
    palette.setColor(QPalette::Window, Qt::black);
    display->setPalette(palette);
    window.show();
  }
};

// The share of antialiased edge pixels (neither ground nor full colour) that have an equal twin
// beside them on the left or right. Text drawn at the screen's resolution has few; text drawn
// at a lower one and stretched doubles every edge pixel.
std::optional<double> doubled_edge_share(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  int edges = 0;
  int doubled = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 1; x + 1 < image.width(); ++x) {
      const int level = qBlue(line[x]);
      if (level == 0 || level == 255) continue;
      ++edges;
      if (line[x - 1] == line[x] || line[x + 1] == line[x]) ++doubled;
    }
  }
  if (edges == 0) return std::nullopt;
  return double(doubled) / edges;
}

// Run at a scale of 1 and, with QT_SCALE_FACTOR=2, of 2: the digits are as crisp as text that Qt
// draws itself on the same screen.
TEST(NumberDisplay, DrawsItsDigitsAtTheScreensOwnResolution) {
  DisplayRig rig;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
  const QString digits = QStringLiteral("1234567890");
  rig.display->show_text(color_of(odd_color), digits);
  const QImage drawn = rig.display->grab().toImage();
  const qreal ratio = rig.display->devicePixelRatioF();
  EXPECT_EQ(drawn.size(), (QSizeF(rig.display->size()) * ratio).toSize());

  QImage reference(drawn.size(), QImage::Format_RGB32);
  reference.setDevicePixelRatio(ratio);
  reference.fill(Qt::black);
  {
    QPainter painter(&reference);
    painter.setFont(yahei(200));
    painter.setPen(color_of(odd_color));
    painter.drawText(QRectF(QPointF(0, 0), QSizeF(rig.display->size())), Qt::AlignCenter, digits);
  }
  const auto by_qt = doubled_edge_share(reference);
  // Wine's offscreen platform, for one, draws text without antialiasing: nothing to compare.
  if (!by_qt) GTEST_SKIP() << "this platform draws text without antialiased edges";
  const auto by_display = doubled_edge_share(drawn);
  ASSERT_TRUE(by_display) << "the display drew no antialiased edges";
  EXPECT_LT(*by_qt, 0.3);
  EXPECT_LT(*by_display, *by_qt + 0.1) << "at a scale of " << ratio;
}

// Collects the areas a widget is asked to paint.
class PaintedAreas final : public QObject {
 public:
  QRegion areas;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) areas += static_cast<QPaintEvent*>(event)->region();
    return QObject::eventFilter(watched, event);
  }
};

// The logical pixel that holds the centre of a device pixel.
QPoint logical_pixel(int x, int y, qreal ratio) {
  return {int(std::floor((x + 0.5) / ratio)), int(std::floor((y + 0.5) / ratio))};
}

// Each change repaints only where the old or the new text stands, so every device pixel that
// differs between the two must lie in what was repainted, at any scale, and what reaches the
// screen must be the whole picture, every glyph in the colour of its number.
TEST(NumberDisplay, EachChangeRepaintsEveryPixelItChangesInItsColour) {
  DisplayRig rig;
  QWidget& window = rig.window;
  NumberDisplay* display = rig.display;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const qreal ratio = display->devicePixelRatioF();

  const struct {
    std::string_view color;
    QString text;
  } changes[] = {{odd_color, "1000"}, {even_color, "7"}, {odd_color, "-37"}, {even_color, "写答案"}, {odd_color, "5"}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.text.toStdString());
    const QImage before = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
    PaintedAreas painted;
    display->installEventFilter(&painted);
    display->show_text(color_of(change.color), change.text);
    QApplication::processEvents();  // what follows a change on the event loop
    display->removeEventFilter(&painted);
    const QImage whole = display->grab().toImage().convertToFormat(QImage::Format_RGB32);

    int unpainted = 0;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) {
        if (before.pixel(x, y) != whole.pixel(x, y) && !painted.areas.contains(logical_pixel(x, y, ratio))) {
          ++unpainted;
        }
      }
    }
    EXPECT_EQ(unpainted, 0);

    // Qt 6.4's offscreen screen grabs only part of a scaled window, so the screen itself is
    // compared unscaled.
    if (ratio == 1) {
      const QImage on_screen = window.screen()
                                   ->grabWindow(window.winId())
                                   .toImage()
                                   .copy(display->geometry())
                                   .convertToFormat(QImage::Format_RGB32);
      EXPECT_TRUE(on_screen == whole);
    }

    // Fully covered pixels carry the colour itself; none bright enough to tell carries another
    // hue.
    const QColor color = color_of(change.color);
    int solid = 0;
    bool other_hue = false;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) {
        const QColor pixel = whole.pixelColor(x, y);
        if (pixel == color) ++solid;
        if (pixel.value() >= 64 && std::abs(pixel.hue() - color.hue()) > 3) other_hue = true;
      }
    }
    EXPECT_GT(solid, 1000);
    EXPECT_FALSE(other_hue);
  }
}

// The box of the pixels that are not the black ground, in the display's device pixels.
QRect inked(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != qRgb(0, 0, 0)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// What a display of `size` draws of `text`: the box of its ink in logical pixels, and whether
// that ink stays clear of every edge.
struct Drawn {
  QRectF ink;
  bool clear_of_edges;
};
Drawn draw_in(QSize size, const QString& text) {
  DisplayRig rig;
  rig.window.resize(size + QSize(20, 20));
  rig.display->resize(size);
  if (!QTest::qWaitForWindowExposed(&rig.window)) return {};
  rig.display->show_text(color_of(odd_color), text);
  const QImage drawn = rig.display->grab().toImage();
  const QRect ink = inked(drawn);
  const qreal ratio = rig.display->devicePixelRatioF();
  const bool clear = !ink.isEmpty() && ink.left() > 0 && ink.top() > 0 && ink.right() < drawn.width() - 1 &&
                     ink.bottom() < drawn.height() - 1;
  return {QRectF(QPointF(ink.topLeft()) / ratio, QSizeF(ink.size()) / ratio), clear};
}

// A text that fits is drawn at its 200 points; one that does not, in a small display or a long
// number, at the largest size that fits, never cut at an edge.
TEST(NumberDisplay, TextTooLargeForTheDisplayShrinksToFitWhole) {
  const QString prompt = QStringLiteral("写答案");
  const QString longest = QStringLiteral("-9223372036854775807");
  const struct {
    QSize size;
    QString text;
    bool full_size;
  } cases[] = {
      {{1000, 320}, prompt, true},   {{1000, 320}, QStringLiteral("-95"), true},
      {{500, 320}, prompt, false},   {{1000, 120}, prompt, false},
      {{1000, 320}, longest, false}, {{200, 60}, longest, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(c.size.width()) + " × " +
                 std::to_string(c.size.height()));
    const qreal full_height = draw_in({3000, 400}, c.text).ink.height();
    const Drawn drawn = draw_in(c.size, c.text);
    EXPECT_TRUE(drawn.clear_of_edges);
    if (c.full_size) {
      EXPECT_NEAR(drawn.ink.height(), full_height, 1);
    } else {
      EXPECT_LT(drawn.ink.height(), full_height * 0.9);
    }
  }
}

}  // namespace
}  // namespace sorvani

#include "ui/program_style.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace sorvani {

namespace {

// Fusion marks the focused button and input with a one-pixel line in a darker shade of the
// selection colour, which on black and on the grey buttons is all but invisible; here it is two
// pixels of a light colour, drawn over the widget's edge, once the keyboard has moved the focus
// (from the start in the program's windows).
class FocusRingStyle final : public QProxyStyle {
 public:
  FocusRingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool ringed = element == PE_PanelButtonCommand || element == PE_FrameLineEdit;
    if (ringed && option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange)) {
      draw_ring(painter, option->rect);
    }
  }

 private:
  static void draw_ring(QPainter* painter, const QRect& edge) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(QColor(QLatin1String(focus_ring_color)), 2));
    painter->setBrush(Qt::NoBrush);
    // A two-pixel pen is centred on its line: one pixel in from the edge, it covers the outer two.
    painter->drawRect(QRectF(edge).adjusted(1, 1, -1, -1));
    painter->restore();
  }
};

}  // namespace

QStyle* make_program_style() { return new FocusRingStyle; }

}  // namespace sorvani

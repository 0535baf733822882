#pragma once

#include <QLabel>

namespace sorvani {

// The large number display: asks for a fixed width of ten digits and one line, whatever it
// shows, so changing the number never moves the layout.
class NumberDisplay final : public QLabel {
  Q_OBJECT

 public:
  explicit NumberDisplay(QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Renders every glyph the display will show once, off screen, so the first number of a
  // practice is not held up filling the glyph cache at this size.
  void warm_glyphs() const;

 Q_SIGNALS:
  // After each paint has finished; lets a benchmark see when a number reached the screen.
  void painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorvani

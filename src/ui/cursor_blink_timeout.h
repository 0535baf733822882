#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace sorvani {

// Stops the text cursor's blinking once nobody has typed or clicked for a while, as GNOME does
// (its cursor-blink-timeout, ten seconds), and starts it again at the next key or click: a
// program nobody is using sets no timer, and every blink wakes it and the display server twice a
// second. The cursor stays shown meanwhile. For the whole application while it exists.
class CursorBlinkTimeout final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds gnome_timeout{10};

  explicit CursorBlinkTimeout(std::chrono::milliseconds after = gnome_timeout);
  ~CursorBlinkTimeout() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The platform's time for one blink, which the cursor gets back as soon as someone is there.
  int flash_time_;
  QTimer timeout_;
};

}  // namespace sorvani

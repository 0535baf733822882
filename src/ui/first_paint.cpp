#include "ui/first_paint.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace sorvani {

namespace {

// Watches every event until a window's first paint, then leaves.
class FirstPaintWatch final : public QObject {
 public:
  explicit FirstPaintWatch(std::function<void()> work) : QObject(qApp), work_(std::move(work)) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      qApp->removeEventFilter(this);
      // After the paint and its hand-over, which follow this event in the same call.
      QTimer::singleShot(0, qApp, std::move(work_));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

void after_first_paint(std::function<void()> work) { new FirstPaintWatch(std::move(work)); }

}  // namespace sorvani

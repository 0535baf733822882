#pragma once

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace sorvani::testing {

// Closes every warning window as soon as it appears, remembering the messages in order. Works
// for warnings raised on the UI thread and on the worker, while the UI thread serves events.
class WarningCloser {
 public:
  WarningCloser() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { sweep(); });
    timer_.start();
  }
  void sweep() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == "warning" && window->isVisible()) {
        messages.push_back(window->findChild<QLabel*>("message")->text());
        window->close();
      }
    }
  }
  std::vector<QString> messages;

 private:
  QTimer timer_;
};

inline std::vector<QWidget*> open_windows(const QString& name) {
  std::vector<QWidget*> found;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == name && window->isVisible()) found.push_back(window);
  }
  return found;
}

// Serves events until `done` holds; fails the test after a generous bound.
template <typename Condition>
bool serve_until(Condition done) {
  return QTest::qWaitFor(done, 20000);
}

}  // namespace sorvani::testing

#pragma once

#include <gtest/gtest.h>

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
        const auto* message = window->findChild<QLabel*>("message");
        EXPECT_TRUE(message) << "a warning without its message";
        messages.push_back(message ? message->text() : QString());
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

// The one open window of that name; fails the test, and gives null, when there is none or more.
inline QWidget* only_window(const QString& name) {
  const auto windows = open_windows(name);
  EXPECT_EQ(windows.size(), 1u) << "open windows named " << name.toStdString();
  return windows.size() == 1 ? windows.front() : nullptr;
}

// Ends a test that waits in a nested event loop for a window nobody closes: after a bound far
// beyond any test's own time it records a failure and closes every window, so every wait
// returns and the test ends red instead of stuck.
class Watchdog {
 public:
  static constexpr int bound_ms = 30000;
  Watchdog() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [] {
      ADD_FAILURE() << "the watchdog closed every window after " << bound_ms << " ms";
      for (QWidget* window : QApplication::topLevelWidgets()) window->close();
    });
    timer_.start(bound_ms);
  }

 private:
  QTimer timer_;
};

// Serves events until `done` holds; fails the test after a generous bound.
template <typename Condition>
bool serve_until(Condition done) {
  return QTest::qWaitFor(done, 20000);
}

}  // namespace sorvani::testing

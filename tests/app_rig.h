#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <memory>
#include <sstream>

#include "support.h"
#include "ui/answer_window.h"
#include "ui/app.h"
#include "widget_support.h"

namespace sorvani::testing {

// The main window with the practice window in it, the disclaimer accepted, on a fake clock.
struct AppRig {
  explicit AppRig(App::Options options = {}, Session session_in = accepted()) : session(std::move(session_in)) {
    root.resize(1280, 530);
    if (!options.sleeper) options.sleeper = &sleeper;
    if (!options.random) options.random = &random;
    options.trace = &trace;
    app = std::make_unique<App>(&root, session, options);
    root.show();
  }
  void fill(const char* quests, const char* time, const char* count, int mode) {
    app->entry_quest->setText(quests);
    app->entry_time->setText(time);
    app->entry_count->setText(count);
    if (mode >= 0) app->listbox_mode->setCurrentRow(mode);
  }
  bool practice_done() {
    return serve_until([this] { return !app->runner.running(); });
  }
  // Opens the answer window and returns its text once it is showing, then closes it.
  QString read_answers() {
    QString text;
    QTimer::singleShot(0, &root, [&] {
      if (auto* window = qobject_cast<AnswerWindow*>(only_window("answers"))) text = window->text();
      for (QWidget* window : open_windows("answers")) window->close();
    });
    app->button_ans->click();
    return text;
  }

  Watchdog watchdog;
  TempWorkDir dir;
  Session session;
  FakeSleeper sleeper;
  RecordingRandom random;
  std::ostringstream trace;
  QWidget root;
  std::unique_ptr<App> app;
};

// A real sleeper that counts its waits: the worker waits on a long number until the main window
// closes, which wakes it at once.
class CountingSleeper final : public Sleeper {
 public:
  bool sleep(double seconds) override {
    ++waits;
    return real.sleep(seconds);
  }
  void interrupt() override { real.interrupt(); }
  std::atomic<int> waits{0};
  InterruptibleSleeper real;
};

}  // namespace sorvani::testing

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
#include "ui/build_faults.h"
#include "ui/number_display.h"
#include "widget_support.h"

namespace sorvani::testing {

// The practice window's widgets, found by their object names as a test or an assistive tool
// finds them.
struct AppWidgets {
  explicit AppWidgets(const QWidget& app)
      : canvas(app.findChild<QWidget*>("canvas")),
        title(app.findChild<QLabel*>("title")),
        label_quest(app.findChild<QLabel*>("label_quest")),
        entry_quest(app.findChild<QLineEdit*>("entry_quest")),
        label_time(app.findChild<QLabel*>("label_time")),
        entry_time(app.findChild<QLineEdit*>("entry_time")),
        label_count(app.findChild<QLabel*>("label_count")),
        entry_count(app.findChild<QLineEdit*>("entry_count")),
        label_mode(app.findChild<QLabel*>("label_mode")),
        listbox_mode(app.findChild<QListWidget*>("listbox_mode")),
        button_start(app.findChild<QPushButton*>("button_start")),
        number_display(app.findChild<NumberDisplay*>("number_display")),
        button_ans(app.findChild<QPushButton*>("button_ans")),
        button_quit(app.findChild<QPushButton*>("button_quit")) {}

  QWidget* canvas;
  QLabel* title;
  QLabel* label_quest;
  QLineEdit* entry_quest;
  QLabel* label_time;
  QLineEdit* entry_time;
  QLabel* label_count;
  QLineEdit* entry_count;
  QLabel* label_mode;
  QListWidget* listbox_mode;
  QPushButton* button_start;
  NumberDisplay* number_display;
  QPushButton* button_ans;
  QPushButton* button_quit;
};

// Makes one step of building windows fail for as long as it lives.
class FailingBuildStep {
 public:
  explicit FailingBuildStep(BuildStep step) { fail_build_step(step); }
  ~FailingBuildStep() { fail_build_step(std::nullopt); }
  FailingBuildStep(const FailingBuildStep&) = delete;
  FailingBuildStep& operator=(const FailingBuildStep&) = delete;
};

// The main window with the practice window in it, the disclaimer accepted, on a fake clock.
struct AppRig {
  explicit AppRig(App::Parts parts = {}, Session session_in = accepted()) : session(std::move(session_in)) {
    root.resize(1280, 530);
    if (!parts.sleeper) parts.sleeper = &sleeper;
    if (!parts.random) parts.random = &random;
    parts.trace = &trace;
    app = std::make_unique<App>(&root, session, answers, std::move(parts));
    root.show();
  }
  // The widgets as they stand now.
  AppWidgets ui() const { return AppWidgets(*app); }
  void fill(const char* quests, const char* time, const char* count, int mode) {
    ui().entry_quest->setText(quests);
    ui().entry_time->setText(time);
    ui().entry_count->setText(count);
    if (mode >= 0) ui().listbox_mode->setCurrentRow(mode);
  }
  bool practice_done() {
    return serve_until([this] { return !app->practice_running(); });
  }
  // Opens the answer window and returns its text once it is showing, then closes it.
  QString read_answers() {
    QString text;
    QTimer::singleShot(0, &root, [&] {
      if (auto* window = qobject_cast<AnswerWindow*>(only_window("answers"))) text = window->text();
      for (QWidget* window : open_windows("answers")) window->close();
    });
    ui().button_ans->click();
    return text;
  }

  Watchdog watchdog;
  TempWorkDir dir;
  Session session;
  FakeSleeper sleeper;
  RecordingRandom random;
  std::ostringstream trace;
  AnswerList answers;
  QWidget root;
  std::unique_ptr<App> app;
};

// A real sleeper that counts its waits: the worker waits on a long number until the main window
// closes, which wakes it at once.
class CountingSleeper final : public Sleeper {
 public:
  bool sleep_until(TimePoint deadline) override {
    ++waits;
    return real.sleep_until(deadline);
  }
  void interrupt() override { real.interrupt(); }
  std::atomic<int> waits{0};
  InterruptibleSleeper real;
};

}  // namespace sorvani::testing

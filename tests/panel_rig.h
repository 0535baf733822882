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
#include "ui/number_display.h"
#include "ui/practice_panel.h"
#include "widget_support.h"

namespace sorvani::testing {

// The practice window's widgets, found by their object names as a test or an assistive tool
// finds them: each is null where no widget of that name and kind is there.
struct FoundWidgets : PanelWidgets {
  explicit FoundWidgets(const QWidget& panel)
      : PanelWidgets{panel.findChild<QLabel*>("title"),
                     panel.findChild<QLabel*>("label_quest"),
                     panel.findChild<QLineEdit*>("entry_quest"),
                     panel.findChild<QLabel*>("label_time"),
                     panel.findChild<QLineEdit*>("entry_time"),
                     panel.findChild<QLabel*>("label_count"),
                     panel.findChild<QLineEdit*>("entry_count"),
                     panel.findChild<QLabel*>("label_mode"),
                     panel.findChild<QListWidget*>("listbox_mode"),
                     panel.findChild<QPushButton*>("button_start"),
                     panel.findChild<NumberDisplay*>("number_display"),
                     panel.findChild<QPushButton*>("button_ans"),
                     panel.findChild<QPushButton*>("button_quit")},
        canvas(panel.findChild<QWidget*>("canvas")) {}

  QWidget* canvas;
};

// The main window with the practice window in it, the disclaimer accepted, on a fake clock.
struct PanelRig {
  explicit PanelRig(PracticePanel::Parts parts = {}, Session session_in = accepted()) : session(std::move(session_in)) {
    root.resize(1280, 530);
    if (!parts.sleeper) parts.sleeper = &sleeper;
    if (!parts.random) parts.random = &random;
    parts.runner.trace = &trace;
    panel = std::make_unique<PracticePanel>(&root, session, answers, std::move(parts));
    root.show();
  }
  // The widgets as they stand now.
  FoundWidgets ui() const { return FoundWidgets(*panel); }
  void fill(const char* quests, const char* time, const char* numbers, int mode) {
    ui().entry_quest->setText(quests);
    ui().entry_time->setText(time);
    ui().entry_numbers->setText(numbers);
    if (mode >= 0) ui().listbox_mode->setCurrentRow(mode);
  }
  bool practice_done() {
    return serve_until([this] { return !panel->practice_running(); });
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
  std::unique_ptr<PracticePanel> panel;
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

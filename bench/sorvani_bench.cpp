// Measures what a trainee notices: how long each number really stays on the display, how fast
// the program ends when the window is closed mid-practice, and how long the answer window takes
// for a very long list. Run headless: QT_QPA_PLATFORM=offscreen build/sorvani_bench
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deviation_report.h"
#include "settings/settings_file.h"
#include "ui/fonts.h"
#include "ui/number_display.h"
#include "ui/practice_panel.h"

namespace {

using sorvani::bench::report;

using namespace sorvani;

struct Paint {
  qint64 nanoseconds;
  QString text;
  QColor color;
};

// The main window with the practice window in it, the disclaimer accepted, shown.
struct PracticeWindowRig {
  explicit PracticeWindowRig(double pause) {
    session.disclaimer_accepted = true;
    session.settings.set(keys::pause, pause);
    root.resize(1280, 530);
    root.show();
  }
  Session session;
  QWidget root;
  std::ostringstream trace;
  AnswerList answers;
  PracticePanel panel{&root, session, answers, PracticePanel::Parts{.runner = {.trace = &trace}}};
};

template <typename Widget>
Widget* find(const PracticePanel& panel, const char* name) {
  return panel.findChild<Widget*>(name);
}

// Fills the entries, selects the mode and presses "开始".
void start_practice(PracticePanel& panel, int questions, int time_ms, int numbers, int mode) {
  find<QLineEdit>(panel, "entry_quest")->setText(QString::number(questions));
  find<QLineEdit>(panel, "entry_time")->setText(QString::number(time_ms));
  find<QLineEdit>(panel, "entry_count")->setText(QString::number(numbers));
  find<QListWidget>(panel, "listbox_mode")->setCurrentRow(mode);
  find<QPushButton>(panel, "button_start")->click();
}

// One practice at `time_ms` per number; prints how far each number's time on screen, from one
// finished paint of the display to the next, was from the time set.
void time_display(int time_ms, int questions, int numbers, double pause) {
  PracticeWindowRig rig(pause);
  PracticePanel& panel = rig.panel;

  QElapsedTimer clock;
  clock.start();
  std::vector<Paint> paints;
  const auto* display = find<NumberDisplay>(panel, "number_display");
  QObject::connect(display, &NumberDisplay::painted, &panel, [&] {
    paints.push_back({clock.nsecsElapsed(), display->text(), display->color()});
  });
  start_practice(panel, questions, time_ms, numbers, 0);
  while (panel.practice_running()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

  std::vector<double> following;
  std::vector<double> last;
  std::vector<double> first;
  for (std::size_t i = 1; i < paints.size(); ++i) {
    const Paint& was = paints[i - 1];
    const Paint& now = paints[i];
    if (now.text == was.text && now.color == was.color) continue;  // the same picture painted again
    // From the initial "000" the practice first saves its settings: no number's time.
    if (was.text == "000") continue;
    const double shown_ms = static_cast<double>(now.nanoseconds - was.nanoseconds) / 1e6;
    if (now.text == "写答案") {
      last.push_back(shown_ms - time_ms);
    } else if (was.text == "写答案") {
      first.push_back(shown_ms - (pause * 1000 + time_ms));  // the prompt's pause and the first wait
    } else {
      following.push_back(shown_ms - time_ms);
    }
  }
  std::printf("%d ms per number, %d questions of %d numbers (in-process, offscreen):\n", time_ms, questions, numbers);
  report("numbers 2.. of a question", following);
  report("last number until 写答案", last);
  report("first number after 写答案", first);
}

// What one change of the number display costs a practice: from the worker's request, through the
// hand-off to the UI thread, the paint and the flush to the screen, until the worker goes on;
// numbers of one to three digits in the two colours, as a practice shows them.
void time_display_change() {
  PracticeWindowRig rig(0);
  // On a display server the window must be mapped and exposed before anything reaches it.
  QElapsedTimer waited;
  waited.start();
  while (!rig.root.windowHandle()->isExposed() || waited.elapsed() < 500) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  std::vector<double> costs;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      const auto started = std::chrono::steady_clock::now();
      rig.panel.display(i % 2 == 0 ? "#66ccff" : "#9999ff", std::to_string((i * 37) % 201 - 100));
      costs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  worker.join();
  std::printf("a change of the display at scale %g on %s: median %.3f ms, p90 %.3f ms\n", rig.root.devicePixelRatioF(),
              qPrintable(QGuiApplication::platformName()), sorvani::bench::percentile(costs, 0.5),
              sorvani::bench::percentile(costs, 0.9));
}

// Start-up's read of a settings file just under the mebibyte it reads at most, holding as many
// distinct extra members as fit.
void time_load_many_members() {
  std::string file = "{\"version\": \"" + std::string(version) + "\"";
  int members = 0;
  while (file.size() < (1 << 20) - 40) file += ", \"m" + std::to_string(members++) + "\": 1";
  file += "}";
  QFile out(settings_path());
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  out.write(file.data(), static_cast<qint64>(file.size()));
  out.close();
  QElapsedTimer clock;
  clock.start();
  const auto record = load_settings();
  std::printf("settings file of %zu bytes with %d extra members: read in %.1f ms (%zu members)\n", file.size(), members,
              static_cast<double>(clock.nsecsElapsed()) / 1e6, record.members().size());
  QFile::remove(settings_path());
}

void time_close_mid_practice() {
  PracticeWindowRig rig(2);
  PracticePanel& panel = rig.panel;
  start_practice(panel, 10, 100, 50, 1);
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();

  QElapsedTimer clock;
  clock.start();
  bool closed = false;
  QObject::connect(&panel, &PracticePanel::closed, &panel, [&] { closed = true; });
  rig.root.close();
  while (!closed) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  std::printf("closing the window mid-practice: ready to end after %.3f ms\n",
              static_cast<double>(clock.nsecsElapsed()) / 1e6);
}

// Closes the answer window once its lines have been painted for the first time, noting when.
class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(QElapsedTimer& clock) : clock_(clock) {}
  qint64 painted = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (painted == 0 && event->type() == QEvent::Paint && widget && widget->parentWidget() &&
        widget->parentWidget()->objectName() == "answer_text") {
      // Runs once this paint has finished.
      QTimer::singleShot(0, this, [this, window = widget->window()] {
        painted = clock_.nsecsElapsed();
        window->close();
      });
    }
    return false;
  }

 private:
  QElapsedTimer& clock_;
};

void time_answer_window(int totals) {
  Session session;
  QWidget root;
  AnswerList answers;
  PracticePanel panel(&root, session, answers);
  for (int i = 0; i < totals; ++i) answers.append(Total{i} * 1000003);
  QElapsedTimer clock;
  FirstPaint first_paint(clock);
  qApp->installEventFilter(&first_paint);
  clock.start();
  find<QPushButton>(panel, "button_ans")->click();
  qApp->removeEventFilter(&first_paint);
  std::printf("answer window for %d totals: painted after %.1f ms\n", totals,
              static_cast<double>(first_paint.painted) / 1e6);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  install_font_substitutes();
  QTemporaryDir dir;  // the practice saves its settings here
  QDir::setCurrent(dir.path());

  time_load_many_members();
  time_display_change();
  time_display(100, 5, 20, 0.2);
  time_display(0, 5, 200, 0.2);
  time_close_mid_practice();
  time_answer_window(100000);
  return 0;
}

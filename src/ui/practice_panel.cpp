#include "ui/practice_panel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "settings/save_signals.h"
#include "settings/settings_file.h"
#include "settings/settings_log.h"
#include "ui/answer_window.h"
#include "ui/local_wait.h"
#include "ui/number_display.h"
#include "ui/pack_layout.h"
#include "ui/presented_report.h"
#include "ui/warning.h"

namespace sorvani {

namespace {

using Side = PackLayout::Side;

// Ends the program without the save that is stuck and without waiting for its thread, once no
// step of it that must not be cut is under way, or that step's bound has passed: the file is the
// old record or the new one whenever a save is cut.
void end_without_the_save() {
  qCWarning(settings_log).noquote() << QStringLiteral("配置文件的保存卡住了，程序不等它结束就退出");
  wait_for_deferring_steps();
  std::cout.flush();
  std::_Exit(0);
}

}  // namespace

PracticePanel::PracticePanel(QWidget* master, Session& session, AnswerList& answers, Parts parts)
    : QWidget(master),
      master_(master),
      answers_(answers),
      own_sleeper_(parts.sleeper ? nullptr : std::make_unique<InterruptibleSleeper>()),
      own_random_(parts.random ? nullptr : std::make_unique<UniformRandom>()),
      sleeper_(parts.sleeper ? *parts.sleeper : *own_sleeper_),
      own_frame_clock_(parts.frame_clock ? nullptr : platform_frame_clock()),
      frame_clock_(parts.frame_clock ? parts.frame_clock : own_frame_clock_.get()),
      runner_(session, *this,
              {.sleeper = sleeper_,
               .random = parts.random ? *parts.random : *own_random_,
               .answers = answers,
               .frame_clock = frame_clock_,
               .on_finished =
                   [this] {
                     // Posted, not called: this runs on the worker, and the close may go on only
                     // on the UI thread.
                     handoff_.post([this] {
                       if (closing_) {
                         finish_close();
                         return;
                       }
                       clock_rest_.start();
                       if (widgets_) report_presented(*widgets_->number_display);
                     });
                   },
               .options = std::move(parts.runner)}),
      factory_(std::move(parts.factory)),
      stuck_save_bound_(parts.stuck_save_bound),
      abandon_stuck_save_(parts.abandon_stuck_save ? std::move(parts.abandon_stuck_save) : end_without_the_save),
      presenter_maker_(parts.presenter             ? std::move(parts.presenter)
                       : platform_presents_ahead() ? NumberDisplay::PresenterMaker(platform_frame_presenter)
                                                   : NumberDisplay::PresenterMaker()) {
  setObjectName("practice_panel");
  clock_rest_.setSingleShot(true);
  clock_rest_.setInterval(parts.clock_rests_after);
  connect(&clock_rest_, &QTimer::timeout, this, [this] {
    if (frame_clock_ && !runner_.running()) frame_clock_->rest();
  });
  PackLayout::of(master)->pack(this, Side::top);
  master->installEventFilter(this);
  build();
  connect_commands();
}

PracticePanel::~PracticePanel() {
  close_down();
  // The worker may still need the UI thread to hear that the window is gone.
  while (runner_.running()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  runner_.join();
}

void PracticePanel::build() {
  QWidget* canvas = nullptr;
  try {
    canvas = factory_.canvas(this);
  } catch (const std::exception&) {
    warn(MessageKey::panel_not_built);
  }
  try {
    if (!canvas) throw std::runtime_error("no canvas");
    widgets_ = factory_.widgets(canvas, runner_.parameters());
    if (frame_clock_) primer_ = std::make_unique<FrameClockPrimer>(*frame_clock_, *widgets_->number_display);
  } catch (const std::exception&) {
    warn(MessageKey::widgets_not_built);
  }
}

void PracticePanel::connect_commands() {
  if (widgets_) {
    const PanelWidgets& w = *widgets_;
    connect(w.button_start, &QPushButton::clicked, this, &PracticePanel::press_start);
    connect(w.button_ans, &QPushButton::clicked, this, &PracticePanel::show_answers);
    connect(w.button_quit, &QPushButton::clicked, master_, &QWidget::close);
    // The whole practice from the keyboard: Enter in an input starts it, as "开始" does.
    for (QLineEdit* entry : {w.entry_quest, w.entry_time, w.entry_numbers}) {
      connect(entry, &QLineEdit::returnPressed, this, &PracticePanel::press_start);
    }
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      new QShortcut(QKeySequence(key), w.listbox_mode, this, &PracticePanel::press_start, Qt::WidgetShortcut);
    }
  }
  // Full screen leaves the layout as it is but gives the number display the whole screen's width;
  // Escape leaves it too, and does nothing else here.
  new QShortcut(QKeySequence(Qt::Key_F11), master_, this,
                [this] { master_->setWindowState(master_->windowState() ^ Qt::WindowFullScreen); });
  new QShortcut(QKeySequence(Qt::Key_Escape), master_, this,
                [this] { master_->setWindowState(master_->windowState() & ~Qt::WindowFullScreen); });
}

void PracticePanel::warn(MessageKey key) {
  runner_.cancel_questions();
  show_warning(key, {});
}

void PracticePanel::press_start() {
  if (!runner_.running()) {
    measure_frames(false);
    // Before a practice's first number the clock may need the display's updates to know the grid.
    if (primer_) primer_->prime();
  }
  runner_.press_start();
}

void PracticePanel::measure_frames(bool for_a_moment) {
  if (!frame_clock_ || closing_) return;
  frame_clock_->measure();
  // A practice under way or about to start keeps it measuring until the practice ends.
  if (for_a_moment && !runner_.running()) {
    clock_rest_.start();
  } else {
    clock_rest_.stop();
  }
}

QWindow* PracticePanel::display_window() const {
  if (widgets_ && widgets_->number_display->windowHandle()) return widgets_->number_display->windowHandle();
  return master_->windowHandle();
}

void PracticePanel::show_answers() {
  AnswerWindow* window = nullptr;
  try {
    window = factory_.answer_window();
  } catch (const std::exception&) {
    warn(MessageKey::answer_window_not_built);
    return;
  }
  // Taken only once the window stands: a window that cannot be built leaves every total in the
  // list for the next try.
  window->show_totals(answers_.take_all());
  wait_until_closed(window);
}

// Runs a widget access for the worker on the UI thread; once the main window is closed the
// access is refused and the worker abandons its practice.
template <typename Work>
auto PracticePanel::on_ui(Work work) {
  using Result = decltype(work());
  auto result = handoff_.call([&]() -> std::optional<Result> {
    if (closing_) return std::nullopt;
    return work();
  });
  if (!result) throw PracticeAbandoned{};
  return std::move(*result);
}

QString PracticePanel::entry_text(Entry entry) {
  return on_ui([&] {
    if (!widgets_) return QString();
    const QLineEdit* field = entry == Entry::questions ? widgets_->entry_quest
                             : entry == Entry::time    ? widgets_->entry_time
                                                       : widgets_->entry_numbers;
    return field->text();
  });
}

std::optional<int> PracticePanel::selected_mode() {
  return on_ui([&]() -> std::optional<int> {
    if (!widgets_) return std::nullopt;
    const auto rows = widgets_->listbox_mode->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return std::nullopt;
    return rows.front().row();
  });
}

DisplayTimes PracticePanel::display(std::string_view color, const std::string& text) {
  const auto times = on_ui([&]() -> std::optional<DisplayTimes> {
    if (!widgets_) return std::nullopt;
    NumberDisplay* number_display = widgets_->number_display;
    DisplayTimes shown{.began = SteadyClock::now()};
    if (primer_) primer_->stop();
    if (frame_clock_) frame_clock_->window_will_repaint();
    // Painted and handed to the window system when this returns; the screen shows it from its
    // next refresh on.
    number_display->show_text(color.empty() ? number_display->color() : QColor(QString::fromLatin1(color)),
                              QString::fromStdString(text));
    shown.painted = number_display->last_painted();
    shown.handed_over = SteadyClock::now();
    return shown;
  });
  if (!times) throw PracticeAbandoned{};
  return *times;
}

std::optional<DisplayTimes> PracticePanel::queue(std::string_view color, const std::string& text,
                                                 const CountedBlank& blank) {
  return on_ui([&]() -> std::optional<DisplayTimes> {
    if (!widgets_ || !widgets_->number_display->presents_ahead()) return std::nullopt;
    NumberDisplay* number_display = widgets_->number_display;
    DisplayTimes handed{.began = SteadyClock::now()};
    if (primer_) primer_->stop();
    number_display->show_text_at(color.empty() ? number_display->color_to_come() : QColor(QString::fromLatin1(color)),
                                 QString::fromStdString(text), blank);
    handed.painted = handed.handed_over = SteadyClock::now();
    return handed;
  });
}

void PracticePanel::show_warning(MessageKey key, std::string_view detail) {
  const bool from_worker = QThread::currentThread() != thread();
  // A practice that outlives the main window stops rather than raise new warnings. Checked on the
  // UI thread as the window would be built, so that a close between the worker's call and that
  // moment cannot leave a new warning behind the main window.
  const QString more = QString::fromUtf8(detail);
  const bool shown = open_and_wait(handoff_, [this, key, from_worker, more]() -> QWidget* {
    if (from_worker && closing_) return nullptr;
    return make_warning_window(key, more);
  });
  if (!shown) throw PracticeAbandoned{};
}

bool PracticePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == master_ && event->type() == QEvent::Show && !closing_) {
    // Once, when the main window has its own window on the screen to hold the display's.
    if (presenter_maker_ && widgets_) widgets_->number_display->present_through(std::exchange(presenter_maker_, {}));
    // The blanks counted for the very window the pictures go to: the X server counts them for
    // each window by the monitor it is on.
    if (frame_clock_) frame_clock_->watch(display_window());
  }
  // Whoever comes to the window may be about to practise: the grid is measured for a moment, so
  // that a practice started soon after finds it at once.
  if (watched == master_ && event->type() == QEvent::WindowActivate) measure_frames(true);
  if (watched == master_ && event->type() == QEvent::Close) close_down();
  return QWidget::eventFilter(watched, event);
}

void PracticePanel::close_down() {
  if (closing_) return;
  closing_ = true;
  // The window's screen is no longer followed once it closes; a practice still running times
  // its last steps by the clock alone.
  clock_rest_.stop();
  if (frame_clock_) frame_clock_->stop();
  // Nothing the practice handed over for a later blank may appear now.
  if (widgets_) widgets_->number_display->withdraw();
  close_waiting_windows();
  sleeper_.interrupt();
  if (!runner_.running()) {
    finish_close();
    return;
  }
  QTimer::singleShot(stuck_save_bound_, this, [this] {
    if (runner_.running() && settings_save_under_way()) abandon_stuck_save_();
  });
}

void PracticePanel::finish_close() {
  if (closed_signalled_) return;
  closed_signalled_ = true;
  Q_EMIT closed();
}

}  // namespace sorvani

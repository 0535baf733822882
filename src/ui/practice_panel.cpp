#include "ui/practice_panel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "settings/number_format.h"
#include "ui/answer_window.h"
#include "ui/build_faults.h"
#include "ui/fonts.h"
#include "ui/local_wait.h"
#include "ui/number_display.h"
#include "ui/pack_layout.h"
#include "ui/panel_widgets.h"
#include "ui/warning.h"

namespace sorvani {

namespace {

using Side = PackLayout::Side;

}  // namespace

PracticePanel::PracticePanel(QWidget* master, Session& session, AnswerList& answers, Parts parts)
    : QWidget(master),
      master_(master),
      answers_(answers),
      own_sleeper_(parts.sleeper ? nullptr : std::make_unique<InterruptibleSleeper>()),
      own_random_(parts.random ? nullptr : std::make_unique<UniformRandom>()),
      sleeper_(parts.sleeper ? *parts.sleeper : *own_sleeper_),
      own_frame_clock_(parts.frame_clock ? nullptr : platform_frame_clock()),
      runner_(session, *this,
              {.sleeper = sleeper_,
               .random = parts.random ? *parts.random : *own_random_,
               .answers = answers,
               .trace = *parts.trace,
               .errors = *parts.errors,
               .frame_clock = parts.frame_clock ? parts.frame_clock : own_frame_clock_.get(),
               .priority = parts.priority,
               .changes = parts.changes,
               .spawn = std::move(parts.spawn),
               .on_finished = [this] {
                 // Posted, not called: this runs on the worker, and the close may go on only
                 // on the UI thread.
                 handoff_.post([this] {
                   if (closing_) finish_close();
                 });
               }}) {
  setObjectName("practice_panel");
  PackLayout::of(master)->pack(this, Side::top);
  master->installEventFilter(this);
  set_canvas();
  create_widgets();
  connect_commands();
}

PracticePanel::~PracticePanel() {
  close_down();
  // The worker may still need the UI thread to hear that the window is gone.
  while (runner_.running()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  runner_.join();
}

void PracticePanel::set_canvas() {
  try {
    check_build_step(BuildStep::canvas);
    canvas = new QWidget(this);
    canvas->setObjectName("canvas");
    paint(canvas, Qt::black, Qt::white);
    canvas->setFocusPolicy(Qt::NoFocus);
    // The panel would ask for 1280 × 720, but, packed, it takes just what its widgets need.
    new PackLayout(canvas);
    PackLayout::of(this)->pack(canvas, Side::top);
  } catch (const std::exception&) {
    warn(MessageKey::panel_not_built);
  }
}

void PracticePanel::create_widgets() {
  try {
    if (!canvas) throw std::runtime_error("no canvas");
    check_build_step(BuildStep::widgets);
    auto* pack = PackLayout::of(canvas);
    const QColor red(0xff, 0, 0);
    const QColor sky(0x66, 0xcc, 0xff);

    title = make_label(canvas, "title", QStringLiteral("Sorvani"), sky, 30);
    pack->pack(title, Side::top);
    const auto& parameters = runner_.parameters();
    std::tie(label_quest, entry_quest) = pack_labelled_entry(pack, Side::top, "label_quest", QStringLiteral("题目数量"),
                                                             "entry_quest", format_number(parameters.questions));
    std::tie(label_time, entry_time) =
        pack_labelled_entry(pack, Side::left, "label_time", QStringLiteral("每笔时间"), "entry_time",
                            format_double(parameters.milliseconds_per_number));
    std::tie(label_count, entry_count) =
        pack_labelled_entry(pack, Side::left, "label_count", QStringLiteral("笔数"), "entry_count",
                            format_number(parameters.numbers_per_question));
    label_mode = make_label(canvas, "label_mode", QStringLiteral("模式选择"), red, 12);
    pack->pack(label_mode, Side::left);

    listbox_mode = new QListWidget(canvas);
    listbox_mode->setObjectName("listbox_mode");
    listbox_mode->addItems({QStringLiteral("加减混合"), QStringLiteral("累加")});
    listbox_mode->setSelectionMode(QAbstractItemView::SingleSelection);
    listbox_mode->setCurrentRow(-1);
    listbox_mode->clearSelection();
    listbox_mode->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listbox_mode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paint(listbox_mode, Qt::black, Qt::white);
    // Its 2-pixel border drawn whole: the style's frame is a single line, which a screen scaled by a
    // fraction (150 %) loses at the right and bottom edges where the list's pixels round inwards.
    listbox_mode->setStyleSheet(QStringLiteral("QListWidget { border: 2px solid #a0a0a0; }"));
    listbox_mode->setFixedSize(listbox_mode->sizeHintForColumn(0) + 2 * 2 + 16,
                               listbox_mode->sizeHintForRow(0) * 2 + 2 * 2);
    listbox_mode->setAccessibleName(label_mode->text());
    label_mode->setBuddy(listbox_mode);
    pack->pack(listbox_mode, Side::left);

    button_start = make_button(canvas, "button_start", QStringLiteral("开始"), QColor(0x66, 0x66, 0x66), Qt::white);
    button_start->setFont(yahei(12));
    pack->pack(button_start, Side::left);

    number_display = new NumberDisplay(canvas);
    number_display->setObjectName("number_display");
    paint(number_display, Qt::black, Qt::white);
    number_display->setFont(yahei(200));
    number_display->warm_glyphs({QColor(QLatin1String(odd_color)), QColor(QLatin1String(even_color))});
    pack->pack(number_display, Side::top);

    button_ans = make_button(canvas, "button_ans", QStringLiteral("点击显示答案"), QColor(0x66, 0x66, 0x66), Qt::white);
    button_ans->setFont(yahei(12));
    pack->pack(button_ans, Side::top);
    button_quit = make_button(canvas, "button_quit", QStringLiteral("退出"), Qt::black, red);
    pack->pack(button_quit, Side::bottom);

    // Tab follows the screen: the question count on top, the row from left to right, then the
    // buttons under the display.
    QWidget* const order[] = {entry_quest,  entry_time, entry_count, listbox_mode,
                              button_start, button_ans, button_quit};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  } catch (const std::exception&) {
    warn(MessageKey::widgets_not_built);
  }
}

void PracticePanel::connect_commands() {
  if (button_start) connect(button_start, &QPushButton::clicked, this, &PracticePanel::press_start);
  if (button_ans) connect(button_ans, &QPushButton::clicked, this, &PracticePanel::show_answers);
  if (button_quit) connect(button_quit, &QPushButton::clicked, master_, &QWidget::close);
  // The whole practice from the keyboard: Enter in an input starts it, as "开始" does.
  for (QLineEdit* entry : {entry_quest, entry_time, entry_count}) {
    if (entry) connect(entry, &QLineEdit::returnPressed, this, &PracticePanel::press_start);
  }
  if (listbox_mode) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      new QShortcut(QKeySequence(key), listbox_mode, this, &PracticePanel::press_start, Qt::WidgetShortcut);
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

void PracticePanel::press_start() { runner_.press_start(); }

void PracticePanel::show_answers() {
  AnswerWindow* window = nullptr;
  try {
    check_build_step(BuildStep::answer_window);
    window = new AnswerWindow;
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
    const QLineEdit* field = entry == Entry::questions ? entry_quest : entry == Entry::time ? entry_time : entry_count;
    return field ? field->text() : QString();
  });
}

std::optional<int> PracticePanel::selected_mode() {
  return on_ui([&]() -> std::optional<int> {
    if (!listbox_mode) return std::nullopt;
    const auto rows = listbox_mode->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return std::nullopt;
    return rows.front().row();
  });
}

DisplayTimes PracticePanel::display(std::string_view color, const std::string& text) {
  const auto times = on_ui([&]() -> std::optional<DisplayTimes> {
    if (!number_display) return std::nullopt;
    DisplayTimes shown{.began = SteadyClock::now()};
    if (own_frame_clock_) own_frame_clock_->window_will_repaint();
    // Painted and handed to the window system when this returns; the screen shows it from its
    // next refresh on.
    number_display->show_text(
        color.empty() ? number_display->color() : QColor(QString::fromLatin1(color.data(), qsizetype(color.size()))),
        QString::fromStdString(text));
    shown.painted = number_display->last_painted();
    shown.handed_over = SteadyClock::now();
    return shown;
  });
  if (!times) throw PracticeAbandoned{};
  return *times;
}

void PracticePanel::show_warning(MessageKey key, std::string_view detail) {
  const bool from_worker = QThread::currentThread() != thread();
  // A practice that outlives the main window stops rather than raise new warnings. Checked on the
  // UI thread as the window would be built, so that a close between the worker's call and that
  // moment cannot leave a new warning behind the main window.
  const QString more = QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size()));
  const bool shown = open_and_wait(handoff_, [this, key, from_worker, more]() -> QWidget* {
    if (from_worker && closing_) return nullptr;
    return make_warning_window(key, more);
  });
  if (!shown) throw PracticeAbandoned{};
}

bool PracticePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == master_ && event->type() == QEvent::Show && own_frame_clock_ && !closing_) {
    own_frame_clock_->watch(master_->windowHandle());
  }
  if (watched == master_ && event->type() == QEvent::Close) close_down();
  return QWidget::eventFilter(watched, event);
}

void PracticePanel::close_down() {
  if (closing_) return;
  closing_ = true;
  // The window's screen is no longer followed once it closes; a practice still running times
  // its last steps by the clock alone.
  if (own_frame_clock_) own_frame_clock_->stop();
  close_waiting_windows();
  sleeper_.interrupt();
  if (!runner_.running()) finish_close();
}

void PracticePanel::finish_close() {
  if (closed_signalled_) return;
  closed_signalled_ = true;
  Q_EMIT closed();
}

}  // namespace sorvani

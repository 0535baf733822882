#include "ui/practice_panel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>
#include <memory>
#include <sstream>
#include <thread>

#include "fake_present_link.h"
#include "frames/present_frame_clock.h"
#include "panel_rig.h"
#include "ui/number_display.h"
#include "ui/program_style.h"
#include "ui/warning.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

QString shown(MessageKey key) {
  const auto text = message(key).text;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(PracticePanel, WidgetsAreMadeInOrderWithTheirTextsColoursAndFonts) {
  PanelRig rig;
  const FoundWidgets panel = rig.ui();
  QStringList names;
  for (QObject* child : panel.canvas->children()) {
    if (child->isWidgetType()) names << child->objectName();
  }
  EXPECT_EQ(names, (QStringList{"title", "label_quest", "entry_quest", "label_time", "entry_time", "label_count",
                                "entry_count", "label_mode", "listbox_mode", "button_start", "number_display",
                                "button_ans", "button_quit"}));

  EXPECT_EQ(panel.title->text(), "Sorvani");
  EXPECT_EQ(panel.title->palette().color(QPalette::WindowText), QColor("#66ccff"));
  EXPECT_EQ(panel.title->font().family(), "微软雅黑");
  EXPECT_EQ(panel.title->font().pointSize(), 30);
  EXPECT_EQ(panel.label_time->palette().color(QPalette::WindowText), QColor("red"));
  EXPECT_EQ(panel.label_time->font().pointSize(), 12);
  EXPECT_EQ(panel.number_display->text(), "000");
  EXPECT_EQ(panel.number_display->font().pointSize(), 200);
  EXPECT_EQ(panel.number_display->color(), QColor("white"));
  EXPECT_EQ(panel.button_start->palette().color(QPalette::Button), QColor("#666666"));
  EXPECT_EQ(panel.button_quit->palette().color(QPalette::ButtonText), QColor("red"));
  EXPECT_EQ(panel.canvas->palette().color(QPalette::Window), QColor("#000000"));
  EXPECT_EQ(panel.entry_time->palette().color(QPalette::Base), QColor("#000000"));
  EXPECT_EQ(panel.entry_time->palette().color(QPalette::Text), QColor("#ffffff"));

  EXPECT_EQ(panel.entry_quest->text(), "1");
  EXPECT_EQ(panel.entry_time->text(), "1000.0");
  EXPECT_EQ(panel.entry_numbers->text(), "0");
  EXPECT_EQ(panel.listbox_mode->count(), 2);
  EXPECT_EQ(panel.listbox_mode->item(0)->text(), "加减混合");
  EXPECT_EQ(panel.listbox_mode->item(1)->text(), "累加");
  EXPECT_TRUE(panel.listbox_mode->selectionModel()->selectedIndexes().isEmpty());

  // Assistive tools find each input under the label in front of it.
  EXPECT_EQ(panel.entry_quest->accessibleName(), "题目数量");
  EXPECT_EQ(panel.entry_time->accessibleName(), "每笔时间");
  EXPECT_EQ(panel.entry_numbers->accessibleName(), "笔数");
  EXPECT_EQ(panel.listbox_mode->accessibleName(), "模式选择");
  EXPECT_EQ(panel.label_numbers->buddy(), panel.entry_numbers);
}

TEST(PracticePanel, EntriesShowTheStoredNumbersInTheirOwnForm) {
  // Times that a round trip through seconds would change (1000.9999999999999, 63.70000000000001).
  const std::pair<double, const char*> times[] = {{2500.5, "2500.5"}, {1001.0, "1001.0"}, {63.7, "63.7"}};
  for (const auto& [time_ms, shown] : times) {
    Session session = accepted();
    session.settings.set(keys::questions, 5.0);
    session.settings.set(keys::time_ms, time_ms);
    session.settings.set(keys::numbers_per_question, std::int64_t{7});
    PanelRig rig({}, session);
    EXPECT_EQ(rig.ui().entry_quest->text(), "5.0");
    EXPECT_EQ(rig.ui().entry_time->text(), shown);
    EXPECT_EQ(rig.ui().entry_numbers->text(), "7");
  }
}

// The mode list's frame keeps all four edges on screens scaled by a fraction (run again at 125,
// 150 and 200 % by CTest).
// Each input says what it takes, with its unit, to a trainee who hovers over it and to a screen
// reader; nothing is added to the window.
TEST(PracticePanel, EachInputHintsItsUnitAndRange) {
  PanelRig rig;
  const auto ui = rig.ui();
  const std::pair<QWidget*, const char*> inputs[] = {
      {ui.entry_quest, "整数"}, {ui.entry_time, "毫秒"}, {ui.entry_numbers, "整数"}, {ui.listbox_mode, "方向键"}};
  for (const auto& [input, says] : inputs) {
    SCOPED_TRACE(input->objectName().toStdString());
    EXPECT_TRUE(input->toolTip().contains(QString::fromUtf8(says))) << input->toolTip().toStdString();
    EXPECT_EQ(input->accessibleDescription(), input->toolTip());
  }
  EXPECT_TRUE(ui.entry_time->toolTip().contains(QStringLiteral("500 表示半秒")));
  // The ranges the guide gives: counts up to the largest 64-bit number, 0 or less for none; a
  // time of 0 or more, fractions too.
  for (QWidget* count : {static_cast<QWidget*>(ui.entry_quest), static_cast<QWidget*>(ui.entry_numbers)}) {
    EXPECT_TRUE(count->toolTip().contains(QStringLiteral("最大 9223372036854775807")));
    EXPECT_TRUE(count->toolTip().contains(QStringLiteral("填 0 或负数")));
  }
  EXPECT_TRUE(ui.entry_time->toolTip().contains(QStringLiteral("不小于 0 的数，可以有小数")));
  // As the hint says: Space chooses the item the keyboard is on.
  ui.listbox_mode->setFocus();
  ui.listbox_mode->setCurrentRow(1, QItemSelectionModel::NoUpdate);
  QTest::keyClick(ui.listbox_mode, Qt::Key_Space);
  EXPECT_EQ(ui.listbox_mode->selectedItems().size(), 1);
}

TEST(PracticePanel, TheModeListsFrameIsWhole) {
  PanelRig rig;
  // As the window shows it, with the widgets beside it.
  QWidget* list_box = rig.ui().listbox_mode;
  const QImage list = rig.root.grab(QRect(list_box->mapTo(&rig.root, QPoint(0, 0)), list_box->size())).toImage();
  const auto lit = [&](int x, int y) { return qGray(list.pixel(x, y)) > 0x40; };
  const int right = list.width() - 1;
  const int bottom = list.height() - 1;
  EXPECT_TRUE(lit(0, list.height() / 2)) << "left";
  EXPECT_TRUE(lit(list.width() / 2, 0)) << "top";
  EXPECT_TRUE(lit(right, list.height() / 2) || lit(right - 1, list.height() / 2)) << "right";
  EXPECT_TRUE(lit(list.width() / 2, bottom) || lit(list.width() / 2, bottom - 1)) << "bottom";
}

// The keyboard's place is plain to see: only a chosen mode is filled, the list with the focus and
// the focused button wear a light ring two pixels wide.
TEST(PracticePanel, OnlyAChosenModeLooksChosenAndTheFocusRingIsLight) {
  PanelRig rig;
  rig.root.setAttribute(Qt::WA_KeyboardFocusChange);
  const FoundWidgets ui = rig.ui();
  const QColor ring{QLatin1String(focus_ring_color)};
  const QColor chosen = ui.listbox_mode->palette().color(QPalette::Highlight);
  const auto look = [](QWidget* widget) {
    QApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const auto count = [](const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == color;
    }
    return n;
  };

  ui.listbox_mode->setFocus();
  ui.listbox_mode->setCurrentRow(0, QItemSelectionModel::NoUpdate);
  QImage list = look(ui.listbox_mode);
  EXPECT_EQ(count(list, chosen), 0) << "the item the keyboard is on looks chosen";
  const int middle = list.height() / 2;
  for (const int x : {0, 1, list.width() - 2, list.width() - 1}) EXPECT_EQ(list.pixelColor(x, middle), ring) << x;
  ui.listbox_mode->setCurrentRow(1);
  EXPECT_GT(count(look(ui.listbox_mode), chosen), 100) << "the chosen item is not filled";

  for (QPushButton* button : {ui.button_start, ui.button_ans, ui.button_quit}) {
    SCOPED_TRACE(button->objectName().toStdString());
    button->setFocus();
    const QImage picture = look(button);
    const int y = picture.height() / 2;
    for (const int x : {0, 1, picture.width() - 2, picture.width() - 1}) EXPECT_EQ(picture.pixelColor(x, y), ring) << x;
    // Two logical pixels wide, and no wider.
    EXPECT_NE(picture.pixelColor(int(std::ceil(2 * button->devicePixelRatioF())), y), ring);
  }
}

TEST(PracticePanel, LayoutIsThePackerArrangementInsideTheWindow) {
  PanelRig rig;
  const FoundWidgets panel = rig.ui();
  const auto frame = [&](QWidget* widget) { return QRect(widget->mapTo(&rig.root, QPoint(0, 0)), widget->size()); };
  const QRect window = rig.root.rect();

  for (QWidget* top : {static_cast<QWidget*>(panel.title), static_cast<QWidget*>(panel.label_quest),
                       static_cast<QWidget*>(panel.entry_quest)}) {
    EXPECT_NEAR(frame(top).center().x(), window.center().x(), 1) << top->objectName().toStdString();
  }
  EXPECT_EQ(frame(panel.label_quest).top(), frame(panel.title).bottom() + 1);
  EXPECT_EQ(frame(panel.entry_quest).top(), frame(panel.label_quest).bottom() + 1);

  // The seven controls stand side by side from the left edge, centred in one band.
  const QWidget* row[] = {panel.label_time, panel.entry_time,   panel.label_numbers, panel.entry_numbers,
                          panel.label_mode, panel.listbox_mode, panel.button_start};
  EXPECT_EQ(frame(panel.label_time).left(), 0);
  for (std::size_t i = 1; i < std::size(row); ++i) {
    EXPECT_EQ(frame(const_cast<QWidget*>(row[i])).left(), frame(const_cast<QWidget*>(row[i - 1])).right() + 1);
    EXPECT_NEAR(frame(const_cast<QWidget*>(row[i])).center().y(), frame(panel.label_time).center().y(), 1);
  }
  // The display column is to their right: display, answers button, and the exit button.
  EXPECT_GT(frame(panel.number_display).left(), frame(panel.button_start).right());
  EXPECT_EQ(frame(panel.number_display).top(), frame(panel.entry_quest).bottom() + 1);
  EXPECT_EQ(frame(panel.button_ans).top(), frame(panel.number_display).bottom() + 1);
  EXPECT_GT(frame(panel.button_quit).top(), frame(panel.button_ans).bottom());
  for (QWidget* widget : {static_cast<QWidget*>(panel.number_display), static_cast<QWidget*>(panel.button_ans),
                          static_cast<QWidget*>(panel.button_quit)}) {
    EXPECT_TRUE(window.contains(frame(widget))) << widget->objectName().toStdString();
  }
  // Ten digits at 200 points do not fit beside the controls: the display is clipped to the window.
  EXPECT_LT(panel.number_display->width(), panel.number_display->sizeHint().width());

  // A window too short for the display at its full height (1366 × 768 at 200 %) squeezes the
  // display, and both buttons under it stay whole.
  rig.root.resize(683, 384);
  QApplication::processEvents();
  const QRect small = rig.root.rect();
  EXPECT_GT(panel.number_display->height(), 0);
  EXPECT_LT(panel.number_display->height(), panel.number_display->sizeHint().height());
  for (QPushButton* button : {panel.button_ans, panel.button_quit}) {
    EXPECT_TRUE(small.contains(frame(button))) << button->objectName().toStdString();
    EXPECT_EQ(button->size(), button->sizeHint()) << button->objectName().toStdString();
  }
}

TEST(PracticePanel, TheNumberDisplayIsNamedByWhatItShows) {
  PanelRig rig;
  const auto name = [&] {
    return QAccessible::queryAccessibleInterface(rig.ui().number_display)->text(QAccessible::Name);
  };
  EXPECT_EQ(name(), "000");
  // Two questions: numbers, the prompt, and after "下一题" the next question's numbers.
  QStringList texts;
  QStringList names;
  QObject::connect(rig.ui().number_display, &NumberDisplay::painted, rig.panel.get(), [&] {
    // A picture painted again (as a moment after each change) is no new text.
    if (!texts.isEmpty() && texts.back() == rig.ui().number_display->text() && names.back() == name()) return;
    texts << rig.ui().number_display->text();
    names << name();
  });
  rig.fill("2", "0", "2", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  EXPECT_EQ(names, texts);
  const auto first_prompt = texts.indexOf("写答案");
  ASSERT_GT(first_prompt, 0) << "a number, then the prompt";
  ASSERT_LT(first_prompt + 1, texts.size());
  EXPECT_NE(texts[first_prompt + 1], "写答案") << "the next question's first number";
  EXPECT_EQ(texts.back(), "写答案");
}

TEST(PracticePanel, CanvasFailureWarnsTwiceAndLeavesNoWidgets) {
  WarningCloser closer;
  PanelRig rig({.factory = {.canvas = [](QWidget*) -> QWidget* { throw std::bad_alloc(); }}});
  EXPECT_EQ(closer.messages,
            (std::vector<QString>{shown(MessageKey::panel_not_built), shown(MessageKey::widgets_not_built)}));
  EXPECT_EQ(rig.ui().canvas, nullptr);
  EXPECT_EQ(rig.ui().number_display, nullptr);
}

TEST(PracticePanel, ExitButtonClosesTheMainWindowAndEndsTheProgram) {
  PanelRig rig;
  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  rig.ui().button_quit->click();
  EXPECT_FALSE(rig.root.isVisible());
  EXPECT_EQ(closed.count(), 1);
}

TEST(PracticePanel, PracticeRunsOnTheWorkerAndRecordsEveryTotal) {
  PanelRig rig;
  rig.fill("3", "100", "4", 0);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  EXPECT_EQ(rig.ui().number_display->text(), "写答案");
  EXPECT_EQ(rig.answers.take_all().size(), 3u);
  EXPECT_EQ(rig.sleeper.waits.size(), 3u * 6);
  EXPECT_NE(read_settings_file().find(R"j("上一次每笔时长(ms)": 100.0)j"), std::string::npos);
  // The last number was the fourth: an even position.
  EXPECT_EQ(rig.ui().number_display->color(), QColor("#9999ff"));
}

TEST(PracticePanel, DeclinedDisclaimerGivesOnlyTheDenyWarning) {
  Session declined;
  WarningCloser closer;
  PanelRig rig({}, declined);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  ASSERT_TRUE(serve_until([&] { return !closer.messages.empty(); }));
  EXPECT_EQ(closer.messages, std::vector<QString>{shown(MessageKey::disclaimer_not_accepted)});
  EXPECT_EQ(read_settings_file(), "<missing>");
}

// A value hand-edited into the settings file that stops a practice is explained in a warning,
// since a Windows program has no standard error to show.
TEST(PracticePanel, AHandEditedValueThatStopsThePracticeIsExplainedInAWarning) {
  WarningCloser closer;
  Session session = accepted();
  session.settings.set(keys::max_num, std::string("999"));
  PanelRig rig({}, session);
  rig.fill("2", "100", "3", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  ASSERT_EQ(closer.messages.size(), 1u);
  const QString& told = closer.messages.front();
  EXPECT_TRUE(told.startsWith(shown(MessageKey::settings_value_unusable))) << told.toStdString();
  EXPECT_TRUE(told.contains("“最大数值”现在是 \"999\"，不是数值。它必须是不带引号的整数")) << told.toStdString();
  EXPECT_TRUE(rig.answers.take_all().empty());
}

TEST(PracticePanel, BadInputsWarnInOrderFromTheWorker) {
  WarningCloser closer;
  PanelRig rig;
  rig.fill("x", "y", "z", -1);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  EXPECT_EQ(closer.messages, (std::vector<QString>{
                                 shown(MessageKey::time_unreadable), shown(MessageKey::numbers_per_question_unreadable),
                                 shown(MessageKey::no_mode_selected), shown(MessageKey::questions_unreadable)}));
  EXPECT_EQ(rig.ui().number_display->text(), "000");
}

TEST(PracticePanel, SecondStartIsRefusedAndClosingWakesTheSleepingWorker) {
  CountingSleeper sleeper;
  WarningCloser closer;
  PanelRig rig({.sleeper = &sleeper});
  rig.fill("2", "3600000", "5", 1);
  rig.ui().button_start->click();
  // Once the questions have begun, a refused start no longer cancels them.
  ASSERT_TRUE(serve_until([&] { return sleeper.waits == 1; }));
  for (int press = 0; press < 3; ++press) rig.ui().button_start->click();
  EXPECT_EQ(closer.messages, std::vector<QString>(3, shown(MessageKey::practice_already_running)));
  EXPECT_TRUE(rig.panel->practice_running());

  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  rig.root.close();
  ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
  EXPECT_FALSE(rig.panel->practice_running());
  EXPECT_TRUE(rig.answers.take_all().empty());
}

TEST(PracticePanel, WorkerWarningStaysOpenAfterCloseAndThePracticeThenStops) {
  PanelRig rig;
  rig.fill("1", "bad", "1", 0);
  rig.ui().button_start->click();
  ASSERT_TRUE(serve_until([] { return open_windows("warning").size() == 1; }));

  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  rig.root.close();
  QTest::qWait(20);
  EXPECT_EQ(closed.count(), 0) << "the program waits for the worker's open warning";
  ASSERT_EQ(open_windows("warning").size(), 1u);

  open_windows("warning").front()->close();
  ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
  EXPECT_EQ(read_settings_file(), "<missing>") << "abandoned at its next access, before saving";
}

// Closes the main window just before the UI thread serves the next hand-off: the moment after a
// worker has asked for a warning and before its window would be built.
class CloseBeforeHandoff final : public QObject {
 public:
  explicit CloseBeforeHandoff(QWidget& root) : root_(root) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && qobject_cast<UiHandoff*>(watched) && root_.isVisible()) root_.close();
    return false;
  }

 private:
  QWidget& root_;
};

TEST(PracticePanel, AWorkerWarningAskedForJustBeforeTheCloseIsNeverShown) {
  PanelRig rig;
  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  std::atomic<bool> abandoned{false};
  std::atomic<bool> returned{false};
  {
    CloseBeforeHandoff close_first(rig.root);
    std::thread worker([&] {
      try {
        rig.panel->show_warning(MessageKey::settings_not_saved, {});
      } catch (const PracticeAbandoned&) {
        abandoned = true;
      }
      returned = true;
    });
    const bool served = serve_until([&] { return returned.load(); });
    // A warning that did open would keep the worker waiting; close it so the test can end.
    for (QWidget* window : open_windows("warning")) window->close();
    worker.join();
    EXPECT_TRUE(served) << "a warning opened after the main window had closed";
  }
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(open_windows("warning").empty());
}

TEST(PracticePanel, ClosingDuringAUiThreadWarningEndsThatWaitToo) {
  CountingSleeper sleeper;
  PanelRig rig({.sleeper = &sleeper});
  rig.fill("1", "3600000", "1", 0);
  rig.ui().button_start->click();
  QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
  QTimer::singleShot(0, &rig.root, [&] { rig.root.close(); });
  rig.ui().button_start->click();  // waits on "practice_already_running" until the close
  ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
  EXPECT_TRUE(open_windows("warning").empty());
}

}  // namespace
}  // namespace sorvani

namespace sorvani {
namespace {

using namespace sorvani::testing;

// What the number display asked of its presenter.
struct PresenterCalls {
  std::vector<std::uint64_t> blanks;
  std::vector<QSize> sizes;
  int shown_next = 0;
  bool withdrawn = false;
  int after_withdrawn = 0;
};

class FakePresenter final : public FramePresenter {
 public:
  explicit FakePresenter(PresenterCalls& calls) : calls_(calls) {}
  void show_at(const QImage& picture, std::uint64_t target_msc) override {
    calls_.after_withdrawn += calls_.withdrawn;
    calls_.blanks.push_back(target_msc);
    calls_.sizes.push_back(picture.size());
  }
  void show_next(const QImage& picture) override {
    calls_.after_withdrawn += calls_.withdrawn;
    ++calls_.shown_next;
    calls_.sizes.push_back(picture.size());
  }
  void withdraw() override { calls_.withdrawn = true; }
  PresentedTally take_tally() override { return {}; }

 private:
  PresenterCalls& calls_;
};

// A 60 Hz screen that counts its blanks, from now on; it notes what the panel has it follow.
class CountingScreen final : public ScreenFrameClock {
 public:
  std::optional<FrameGrid> grid() const override { return grid_; }
  void watch(QWindow* window) override { watched = window; }
  void measure() override { ++measures; }
  void rest() override { ++rests; }
  void stop() override { watched = nullptr; }

  QWindow* watched = nullptr;
  int measures = 0;
  int rests = 0;

 private:
  FrameGrid grid_{.vblank = SteadyClock::now(),
                  .period = std::chrono::microseconds(16667),
                  .latch = SteadyClock::duration{},
                  .vblank_msc = 1000};
};

struct AheadPanel {
  AheadPanel()
      : rig({.sleeper = &sleeper, .frame_clock = &screen, .presenter = [this](QWindow*) {
               return std::make_unique<FakePresenter>(calls);
             }}) {}
  // Starts a practice of an hour a number and waits until its first number is handed over.
  void start() {
    rig.fill("2", "3600000", "5", 1);
    rig.ui().button_start->click();
    ASSERT_TRUE(serve_until([&] { return !calls.blanks.empty() && sleeper.waits >= 2; }));
  }
  PresenterCalls calls;
  CountingSleeper sleeper;
  CountingScreen screen;
  PanelRig rig;
};

TEST(PracticePanel, NothingHandedOverForALaterBlankAppearsAfterTheMainWindowCloses) {
  AheadPanel panel;
  panel.start();
  EXPECT_EQ(panel.calls.blanks.size(), 1u) << "the first number, an hour ahead";
  EXPECT_EQ(panel.rig.ui().number_display->text(), "000") << "nothing shown before its blank";
  QSignalSpy closed(panel.rig.panel.get(), &PracticePanel::closed);
  panel.rig.ui().button_quit->click();
  ASSERT_TRUE(serve_until([&] { return closed.count() == 1; }));
  EXPECT_TRUE(panel.calls.withdrawn);
  EXPECT_EQ(panel.calls.after_withdrawn, 0);
  EXPECT_EQ(panel.rig.ui().number_display->text(), "000");
  EXPECT_TRUE(panel.rig.answers.take_all().empty());
}

TEST(PracticePanel, AResizedDisplayDrawsWhatShowsAndWhatIsToComeAgainAtTheNewSize) {
  AheadPanel panel;
  panel.start();
  NumberDisplay* display = panel.rig.ui().number_display;
  const std::uint64_t first_blank = panel.calls.blanks.front();
  const int shown_before = panel.calls.shown_next;
  panel.rig.root.resize(1600, 600);
  ASSERT_TRUE(serve_until([&] { return panel.calls.shown_next > shown_before && panel.calls.blanks.size() >= 2; }));
  EXPECT_EQ(panel.calls.blanks.back(), first_blank) << "the number to come, for the same blank";
  EXPECT_EQ(panel.calls.sizes.back(), display->size() * display->devicePixelRatioF());
  panel.rig.root.close();
}

// The clock asks the X server about the blanks of the very window the display's pictures go to,
// whose count their targets are; it measures from 开始, and a moment after the practice it rests.
// With the main window open and nobody practising it asks nothing.
TEST(PracticePanel, TheClockAsksAboutTheDisplaysOwnWindowAndOnlyWhileAPracticeNeedsIt) {
  PresenterCalls calls;
  WId presented_to = 0;
  auto* link = new FakePresentLink;
  PresentFrameClock clock{std::unique_ptr<PresentNotifyLink>(link)};
  PanelRig rig(
      {.frame_clock = &clock, .clock_rests_after = std::chrono::milliseconds(20), .presenter = [&](QWindow* window) {
         presented_to = window->winId();
         return std::make_unique<FakePresenter>(calls);
       }});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.root));
  ASSERT_NE(presented_to, 0u);
  EXPECT_NE(presented_to, rig.root.winId()) << "the display is a window of its own";
  // Whoever comes to the window may be about to practise: measured for a moment, then at rest.
  rig.root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.root));
  ASSERT_TRUE(link->wait_until_waiting());
  ASSERT_TRUE(serve_until([&] { return !link->listening(); }));
  const auto asked = link->targets().size();
  const int waits = link->waits();
  link->advance_frames(120);
  EXPECT_EQ(link->targets().size(), asked) << "two seconds at rest";
  EXPECT_EQ(link->waits(), waits);

  rig.fill("1", "100", "3", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  ASSERT_TRUE(serve_until([&] { return !link->listening(); }));
  const auto listened = link->listened();
  EXPECT_EQ(listened.size(), 2u) << "for a moment, then for the practice";
  for (const auto window : listened) EXPECT_EQ(window, presented_to);
  EXPECT_EQ(rig.answers.take_all().size(), 1u);
}

}  // namespace
}  // namespace sorvani

/*
 * Follows totals from the answer list, where the tests append them, through the answer button into
 * the window that shows them. Two tests build an AnswerWindow or an AnswerView directly instead
 * and compare it with what answer_text gives for the same totals. The others cover the layout with
 * one total and with 500, appending from a second thread, and a window that fails to build.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "panel_rig.h"
#include "drill/answer_text.h"
#include "ui/answer_view.h"
#include "ui/warning.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

TEST(AnswerWindow, ShowsTheTotalsOnceAndEmptiesTheList) {
  PanelRig rig;
  for (Total total : {12, 40, 7}) rig.answers.append(total);
  EXPECT_EQ(rig.read_answers(), "1)  12       2)  40       3)  7       ");
  EXPECT_EQ(rig.read_answers(), "");
}

TEST(AnswerWindow, LooksAsItShould) {
  PanelRig rig;
  rig.answers.append(Total{1} << 100);
  // Queued before the click at the end, so that the checks run from the event loop while the click
  // has the window open; closing the window lets the test go on.
  QTimer::singleShot(0, &rig.root, [] {
    QWidget* window = only_window("answers");
    if (!window) return;
    EXPECT_EQ(window->windowTitle(), "答案显示窗口");
    EXPECT_EQ(window->size(), QSize(1000, 500));
    EXPECT_EQ(qobject_cast<AnswerWindow*>(window)->text(), "1)  1267650600228229401496703205376       ");
    auto* view = window->findChild<AnswerView*>("answer_text");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->font().family(), "微软雅黑");
    EXPECT_EQ(view->font().pointSize(), 20);
    // One line, a label's line high, with "关闭" right under it.
    EXPECT_EQ(view->height(), view->fontMetrics().lineSpacing());
    auto* close = window->findChild<QPushButton*>("close");
    ASSERT_TRUE(close);
    EXPECT_LT(close->y() - view->geometry().bottom(), 20);
    window->close();
  });
  rig.ui().button_ans->click();
}

TEST(AnswerWindow, CopyingEveryLineGivesTheTextItself) {
  for (const int totals : {3, 5, 12}) {
    SCOPED_TRACE(totals);
    // ASSERT_TRUE returns from the function it stands in, so within the lambda a missing view ends
    // only this count's run and the loop goes on.
    [&] {
      AnswerWindow window;
      std::vector<Total> list;
      for (int i = 0; i < totals; ++i) list.push_back(i * 7);
      window.show_totals(list);
      auto* view = window.findChild<AnswerView*>("answer_text");
      ASSERT_TRUE(view);
      view->selectAll();
      QTest::keySequence(view, QKeySequence::Copy);
      EXPECT_EQ(QApplication::clipboard()->text().toStdString(), answer_text(list)) << totals;
    }();
  }
}

// A label shows one line more than the text has line feeds, an empty one after a final line feed;
// the list shows the same lines, so that "关闭" stands where it would under a label.
TEST(AnswerWindow, ListsTheLinesALabelWouldShow) {
  // With 5 totals the text ends in its only line feed, which makes two rows, the second empty; 6
  // totals also make two, 10 make three and none makes one.
  for (const int totals : {0, 3, 5, 6, 10}) {
    SCOPED_TRACE(totals);
    std::vector<Total> list(static_cast<std::size_t>(totals), 7);
    AnswerView view(nullptr);
    view.lines().set_totals(list);
    const std::string text = answer_text(list);
    EXPECT_EQ(view.lines().rowCount(), std::count(text.begin(), text.end(), '\n') + 1);
    EXPECT_EQ(view.sizeHint().height(), view.lines().rowCount() * view.fontMetrics().lineSpacing());
  }
}

TEST(AnswerWindow, LongListsKeepTheCloseButtonInsideTheWindow) {
  PanelRig rig;
  for (int i = 0; i < 500; ++i) rig.answers.append(i);
  QTimer::singleShot(0, &rig.root, [] {
    QWidget* window = only_window("answers");
    if (!window) return;
    auto* close = window->findChild<QPushButton*>("close");
    ASSERT_TRUE(close);
    // mapTo gives the button's corner in the window's own coordinates, the ones rect() uses.
    EXPECT_TRUE(window->rect().contains(QRect(close->mapTo(window, QPoint(0, 0)), close->size())));
    window->close();
  });
  rig.ui().button_ans->click();
}

TEST(AnswerWindow, TotalsAppendedMeanwhileAreNeitherLostNorShownTwice) {
  PanelRig rig;
  constexpr int appended = 20000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < appended; ++i) rig.answers.append(i);
    done = true;
  });
  QString shown;
  while (!done) shown += rig.read_answers();
  worker.join();
  // Totals appended after the loop's last reading are still in the list; once the worker is joined
  // no more can follow, so this reading gets the rest.
  shown += rig.read_answers();
  expect_each_total_once_in_order(shown, appended);
}

TEST(AnswerWindow, FailureWarnsAndLeavesTheTotalsForTheNextTry) {
  WarningCloser closer;
  // The factory throws in place of building the window, as if memory had run out.
  PanelRig rig({.factory = {.answer_window = []() -> AnswerWindow* { throw std::bad_alloc(); }}});
  rig.answers.append(5);
  rig.ui().button_ans->click();
  ASSERT_EQ(closer.messages.size(), 1u);
  EXPECT_EQ(closer.messages.front().toStdString(), message(MessageKey::answer_window_not_built).text);
  EXPECT_EQ(rig.answers.take_all(), std::vector<Total>{5});
}

}  // namespace
}  // namespace sorvani

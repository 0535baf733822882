#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "app_rig.h"
#include "ui/warning.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

TEST(AnswerWindow, ShowsTheTotalsOnceAndEmptiesTheList) {
  AppRig rig;
  for (Total total : {12, 40, 7}) rig.app->ansList.append(total);
  EXPECT_EQ(rig.read_answers(), "1)  12       2)  40       3)  7       ");
  EXPECT_EQ(rig.read_answers(), "");
}

TEST(AnswerWindow, LooksAsItShould) {
  AppRig rig;
  rig.app->ansList.append(Total{1} << 100);
  QTimer::singleShot(0, &rig.root, [] {
    QWidget* window = only_window("answers");
    if (!window) return;
    EXPECT_EQ(window->windowTitle(), "答案显示窗口");
    EXPECT_EQ(window->size(), QSize(1000, 500));
    auto* label = window->findChild<QLabel*>("answer_text");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "1)  1267650600228229401496703205376       ");
    EXPECT_EQ(label->font().family(), "微软雅黑");
    EXPECT_EQ(label->font().pointSize(), 20);
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    window->close();
  });
  rig.app->button_ans->click();
}

TEST(AnswerWindow, LongListsKeepTheCloseButtonInsideTheWindow) {
  AppRig rig;
  for (int i = 0; i < 500; ++i) rig.app->ansList.append(i);
  QTimer::singleShot(0, &rig.root, [] {
    QWidget* window = only_window("answers");
    if (!window) return;
    auto* close = window->findChild<QPushButton*>("close");
    ASSERT_TRUE(close);
    EXPECT_TRUE(window->rect().contains(QRect(close->mapTo(window, QPoint(0, 0)), close->size())));
    window->close();
  });
  rig.app->button_ans->click();
}

TEST(AnswerWindow, TotalsAppendedMeanwhileAreNeitherLostNorShownTwice) {
  AppRig rig;
  constexpr int appended = 20000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < appended; ++i) rig.app->ansList.append(i);
    done = true;
  });
  QString shown;
  while (!done) shown += rig.read_answers();
  worker.join();
  shown += rig.read_answers();
  expect_each_total_once_in_order(shown, appended);
}

TEST(AnswerWindow, FailureWarnsAndLeavesTheTotalsForTheNextTry) {
  WarningCloser closer;
  AppRig rig({.fail_answers = true});
  rig.app->ansList.append(5);
  rig.app->button_ans->click();
  ASSERT_EQ(closer.messages.size(), 1u);
  EXPECT_EQ(closer.messages.front().toStdString(), message(MessageKey::ans_print_error).text);
  EXPECT_EQ(rig.app->ansList.take_all(), std::vector<Total>{5});
}

}  // namespace
}  // namespace sorvani

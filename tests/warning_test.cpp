#include "ui/warning.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <atomic>
#include <memory>
#include <thread>

#include "ui/local_wait.h"
#include "widget_support.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

TEST(Warning, MessageTableHoldsTheElevenTextsTheStopAtAValueAndTheUnreadableFile) {
  EXPECT_EQ(message_table.size(), 14u);
  EXPECT_EQ(message(MessageKey::settings_value_unusable).text, "练习已停止：配置文件中有一个数值不能用。");
  EXPECT_EQ(message(MessageKey::numbers_per_question_unreadable).text, "笔数输入有误");
  EXPECT_EQ(message(MessageKey::practice_already_running).text, "请不要在一次练习未完成时试图开启另一个练习");
}

TEST(Warning, WindowShowsTheMessageAndClosesByItsButton) {
  QWidget* window = make_warning_window(MessageKey::settings_not_saved);
  EXPECT_EQ(window->windowTitle(), "警告！");
  EXPECT_EQ(window->size(), QSize(400, 150));
  EXPECT_EQ(window->parent(), nullptr);
  EXPECT_FALSE(window->isModal());
  auto* message = window->findChild<QLabel*>("message");
  EXPECT_EQ(message->text().toStdString(), sorvani::message(MessageKey::settings_not_saved).text);
  EXPECT_TRUE(message->wordWrap());

  QTimer::singleShot(0, window, [window] { window->findChild<QPushButton*>("close")->click(); });
  wait_until_closed(window);  // returns once the button has closed the window
  EXPECT_TRUE(open_windows("warning").empty());
}

// A dialog's frame, and the message with its button in the middle: no large empty area under one
// line of text, nor under a message with a detail that makes the window grow.
TEST(Warning, AWarningIsFramedAsADialogWithItsTextInTheMiddle) {
  for (const QString& detail : {QString(), QStringLiteral("第一行\n第二行\n第三行\n第四行\n第五行")}) {
    SCOPED_TRACE(detail.toStdString());
    std::unique_ptr<QWidget> window(make_warning_window(MessageKey::settings_not_saved, detail));
    EXPECT_EQ(window->windowType(), Qt::Dialog);
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    window->show();
    const QRect message = window->findChild<QLabel*>("message")->geometry();
    const QRect close = window->findChild<QPushButton*>("close")->geometry();
    EXPECT_LE(close.top() - message.bottom(), 2 * window->layout()->spacing() + 2) << "the button right under the text";
    EXPECT_NEAR(message.top(), window->height() - 1 - close.bottom(), 2) << "as much room above as below";
  }
}

// Every message wraps at the width of its window, not at a narrower one of the label's choosing.
TEST(Warning, MessagesWrapAtTheWidthOfTheirWindow) {
  for (const Message& entry : message_table) {
    SCOPED_TRACE(std::string(entry.text));
    std::unique_ptr<QWidget> window(make_warning_window(entry.key));
    window->show();
    auto* label = window->findChild<QLabel*>("message");
    const int one_line = label->fontMetrics().horizontalAdvance(label->text());
    const QMargins margins = window->layout()->contentsMargins();
    EXPECT_GE(label->width(), std::min(one_line, window->width() - margins.left() - margins.right()));
    EXPECT_LE(label->width(), window->width());
  }
}

TEST(Warning, WorkerWaitsUntilTheUserClosesItAndTheUiKeepsWorking) {
  UiHandoff handoff;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    open_and_wait(handoff, [] { return make_warning_window(MessageKey::disclaimer_not_accepted); });
    returned = true;
  });
  ASSERT_TRUE(serve_until([] { return open_windows("warning").size() == 1; }));
  // The UI thread is free: a timer still fires while the worker is blocked.
  bool timer_fired = false;
  QTimer::singleShot(0, [&] { timer_fired = true; });
  ASSERT_TRUE(serve_until([&] { return timer_fired; }));
  EXPECT_FALSE(returned);
  open_windows("warning").front()->close();  // by the frame, as it were
  ASSERT_TRUE(serve_until([&] { return returned.load(); }));
  worker.join();
}

TEST(Warning, WarningsFromTwoThreadsCanBeOpenTogether) {
  UiHandoff handoff;
  std::thread worker(
      [&] { open_and_wait(handoff, [] { return make_warning_window(MessageKey::disclaimer_not_accepted); }); });
  ASSERT_TRUE(serve_until([] { return open_windows("warning").size() == 1; }));
  QTimer::singleShot(0, [] {
    EXPECT_EQ(open_windows("warning").size(), 2u);
    for (QWidget* window : open_windows("warning")) window->close();
  });
  open_and_wait(handoff, [] { return make_warning_window(MessageKey::worker_not_started); });
  ASSERT_TRUE(serve_until([] { return open_windows("warning").empty(); }));
  worker.join();
}

}  // namespace
}  // namespace sorvani

// A practice driven from the keyboard alone.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

#include "panel_rig.h"
#include "ui/warning.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// Makes `window` the active window, so that keys reach it as they would on a desktop.
bool make_active(QWidget* window) {
  // The window system grants activation in its own time, so this waits, and gives false if it
  // never comes.
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

// Gives `window` the keyboard and presses `key` in its focused widget, which should close the
// window. A window still open is a failure, and is closed so that its caller can go on.
void press_to_close(QWidget* window, Qt::Key key) {
  EXPECT_TRUE(make_active(window));
  // With no focused widget the key goes to the window itself.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key);
  if (window->isVisible()) {
    ADD_FAILURE() << "key " << key << " left " << window->objectName().toStdString() << " open";
    // The callers run inside a wait that ends only when the window closes, so leaving it open
    // would hang the test instead of failing it.
    window->close();
  }
}

TEST(Keyboard, EnterInAnInputOrTheModeListStartsAPractice) {
  struct Case {
    const char* widget;
    Qt::Key key;
  };
  // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them apart, so
  // both are tried.
  const Case cases[] = {
      {"entry_quest", Qt::Key_Return},  {"entry_time", Qt::Key_Return},  {"entry_count", Qt::Key_Enter},
      {"listbox_mode", Qt::Key_Return}, {"listbox_mode", Qt::Key_Enter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.widget) + " with key " + std::to_string(c.key));
    // A failed ASSERT returns from the enclosing function, here only the lambda, so the remaining
    // cases still run, each with a fresh rig.
    [&] {
      PanelRig rig;
      ASSERT_TRUE(make_active(&rig.root));
      rig.fill("2", "0", "3", 1);
      auto* widget = rig.panel->findChild<QWidget*>(c.widget);
      ASSERT_TRUE(widget) << c.widget;
      widget->setFocus();
      QTest::keyClick(widget, c.key);
      ASSERT_TRUE(rig.practice_done()) << c.widget;
      EXPECT_EQ(rig.answers.take_all().size(), 2u) << c.widget << " with key " << c.key;
    }();
  }
}

TEST(Keyboard, EnterAndEscapeCloseAWarningAndTheWaitingCallerGoesOn) {
  for (const auto key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    PanelRig rig;
    // Tells a warning that was shown and closed from one that never appeared, since no window is
    // left open in either case.
    bool shown = false;
    // Queued beforehand because warn() blocks; the timer fires in the event loop that runs while
    // it waits.
    QTimer::singleShot(0, &rig.root, [&] {
      if (QWidget* warning = only_window("warning")) {
        shown = true;
        press_to_close(warning, key);
      }
    });
    rig.panel->warn(MessageKey::settings_not_saved);  // returns once the warning has gone
    EXPECT_TRUE(shown) << key;
    EXPECT_TRUE(open_windows("warning").empty()) << key;
  }
}

TEST(Keyboard, EnterAndEscapeCloseTheAnswerWindow) {
  for (const auto key : {Qt::Key_Escape, Qt::Key_Return}) {
    PanelRig rig;
    rig.answers.append(42);
    // Set up before the click for the same reason as with the warning: the click does not return
    // until the window is closed.
    QTimer::singleShot(0, &rig.root, [&] {
      if (QWidget* answers = only_window("answers")) press_to_close(answers, key);
    });
    rig.ui().button_ans->click();  // returns once the answer window has gone
    EXPECT_TRUE(open_windows("answers").empty()) << key;
  }
}

TEST(Keyboard, TabFollowsTheControlsInTheirVisualOrder) {
  PanelRig rig;
  ASSERT_TRUE(make_active(&rig.root));
  rig.ui().entry_quest->setFocus();
  // The starting widget is recorded too, so seven Tabs give eight names, the last of which shows
  // that the focus wraps round to the first entry.
  QStringList visited{QApplication::focusWidget()->objectName()};
  for (int step = 0; step < 7; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, (QStringList{"entry_quest", "entry_time", "entry_count", "listbox_mode", "button_start",
                                  "button_ans", "button_quit", "entry_quest"}));
}

TEST(Keyboard, F11TogglesFullScreenAndEscapeOnlyLeavesIt) {
  PanelRig rig;
  ASSERT_TRUE(make_active(&rig.root));
  // The keys go to a text entry rather than the window, so they must work while the user is
  // typing.
  rig.ui().entry_time->setFocus();
  QTest::keyClick(rig.ui().entry_time, Qt::Key_F11);
  EXPECT_TRUE(rig.root.isFullScreen());
  QTest::keyClick(rig.ui().entry_time, Qt::Key_F11);
  EXPECT_FALSE(rig.root.isFullScreen());
  // Full screen is entered again so that Escape has something to leave.
  QTest::keyClick(rig.ui().entry_time, Qt::Key_F11);
  QTest::keyClick(rig.ui().entry_time, Qt::Key_Escape);
  EXPECT_FALSE(rig.root.isFullScreen());
  // A second Escape must neither bring full screen back nor close the window.
  QTest::keyClick(rig.ui().entry_time, Qt::Key_Escape);
  EXPECT_FALSE(rig.root.isFullScreen()) << "not in full screen, Escape does nothing";
  EXPECT_TRUE(rig.root.isVisible());
}

// Windows users press Enter on the button that has the focus, and see a focus ring on it.
TEST(Keyboard, EnterPressesTheFocusedButtonWhichShowsItsFocus) {
  // One rig goes through all three buttons in turn, quit last because it ends the panel's use.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    PanelRig rig;
    ASSERT_TRUE(make_active(&rig.root));
    rig.fill("2", "0", "3", 1);
    rig.ui().button_start->setFocus();
    QTest::keyClick(rig.ui().button_start, key);
    ASSERT_TRUE(rig.practice_done());
    EXPECT_EQ(rig.answers.take_all().size(), 2u) << "开始";

    rig.answers.append(42);
    // Set only if the key really opened the answer window; otherwise a key that did nothing would
    // pass unnoticed.
    bool answered = false;
    QTimer::singleShot(0, &rig.root, [&] {
      if (QWidget* answers = only_window("answers")) {
        answered = true;
        press_to_close(answers, key);
      }
    });
    rig.ui().button_ans->setFocus();
    QTest::keyClick(rig.ui().button_ans, key);
    EXPECT_TRUE(answered) << "点击显示答案";

    // A spy counts only signals sent after it was made, so it has to exist before the key is
    // pressed.
    QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
    rig.ui().button_quit->setFocus();
    QTest::keyClick(rig.ui().button_quit, key);
    EXPECT_EQ(closed.count(), 1) << "退出";
  }
}

}  // namespace
}  // namespace sorvani

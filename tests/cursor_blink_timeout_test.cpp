#include "ui/cursor_blink_timeout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "widget_support.h"

namespace sorvani {
namespace {

using testing::serve_until;

bool blinking() { return QApplication::cursorFlashTime() > 0; }

// The cursor blinks while someone types or clicks, stops a while after (staying shown), and
// blinks again at the next key or click; the platform's blink comes back when the program ends.
TEST(CursorBlinkTimeout, TheCursorRestsWhenNobodyIsThereAndBlinksAgainAtAKeyOrAClick) {
  const int platform = QApplication::cursorFlashTime();
  ASSERT_GT(platform, 0);
  {
    const CursorBlinkTimeout timeout(std::chrono::milliseconds(30));
    QLineEdit entry;
    entry.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&entry));
    ASSERT_TRUE(serve_until([] { return !blinking(); }));
    QTest::keyClick(&entry, Qt::Key_5);
    EXPECT_EQ(QApplication::cursorFlashTime(), platform);
    ASSERT_TRUE(serve_until([] { return !blinking(); }));
    QTest::mouseClick(&entry, Qt::LeftButton);
    EXPECT_EQ(QApplication::cursorFlashTime(), platform);
  }
  EXPECT_EQ(QApplication::cursorFlashTime(), platform);
}

}  // namespace
}  // namespace sorvani

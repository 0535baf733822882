#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>

#include "startup/disclaimer.h"
#include "ui/first_paint.h"
#include "widget_support.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// Notes that the window it watches has painted.
class PaintSpy final : public QObject {
 public:
  PaintSpy(QObject* parent, bool& painted) : QObject(parent), painted_(painted) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_ = true;
    return false;
  }

 private:
  bool& painted_;
};

// Runs the disclaimer and lets `answer` act on it once it shows; returns the gate afterwards.
template <typename Answer>
bool accepted_after(Answer answer) {
  Session session;
  Watchdog watchdog;
  QTimer::singleShot(0, [answer] {
    if (QWidget* disclaimer = only_window("disclaimer")) answer(disclaimer);
  });
  show_disclaimer(session);
  return session.disclaimer_accepted;
}

TEST(Disclaimer, OnlyTheAcceptButtonOpensTheGate) {
  EXPECT_TRUE(accepted_after([](QWidget* w) { w->findChild<QPushButton*>("accept")->click(); }));
  EXPECT_FALSE(accepted_after([](QWidget* w) { w->findChild<QPushButton*>("decline")->click(); }));
  EXPECT_FALSE(accepted_after([](QWidget* w) { w->close(); }));
}

// As Windows users expect: Enter on the focused button answers, and the focused button shows its
// focus ring from the start.
TEST(Disclaimer, EnterPressesTheFocusedButtonWhoseFocusShows) {
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    const auto press = [key](const char* name) {
      return [key, name](QWidget* w) {
        auto* button = w->findChild<QPushButton*>(name);
        button->setFocus();
        QStyleOptionButton option;
        option.initFrom(button);
        EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange) << "the focus ring is drawn";
        // Answered as the key comes up, so that a key still held reaches no window that comes next.
        QTest::keyPress(button, key);
        EXPECT_TRUE(w->isVisible()) << "not on the way down";
        QTest::keyRelease(button, key);
        if (w->isVisible()) {
          ADD_FAILURE() << name << " did not answer";
          w->close();
        }
      };
    };
    EXPECT_TRUE(accepted_after(press("accept")));
    EXPECT_FALSE(accepted_after(press("decline")));
  }
}

TEST(Disclaimer, WindowHasItsTitleSizeTextAndButtons) {
  accepted_after([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "注意事项 https://sorvani.example");
    EXPECT_EQ(w->size(), QSize(1200, 500));
    auto* message = w->findChild<QLabel*>("message");
    EXPECT_EQ(message->text(), disclaimer_text());
    EXPECT_EQ(message->font().pointSize(), 20);
    EXPECT_LE(message->width(), 1200);
    EXPECT_EQ(w->findChild<QPushButton*>("accept")->text(), "我已仔细阅读并完全同意以上声明");
    EXPECT_EQ(w->findChild<QPushButton*>("decline")->text(), "我不同意以上声明");
    w->close();
  });
  const QStringList lines = disclaimer_text().split('\n');
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[0], "欢迎使用 Sorvani" + QString::fromUtf8(release.data(), qsizetype(release.size())) + " 发行版");
  EXPECT_EQ(lines[2], "    警告：更新本软件后  请  务 必 删 除  原配置文件，否则可能引发未知问题！");
  EXPECT_EQ(lines[3], QString(40, ' ') + "免责声明");
  EXPECT_EQ(lines[7], "    ");
  EXPECT_TRUE(lines[1].startsWith("    ") && lines[1].contains("Lortan"));
}

TEST(Startup, TheIconComesOnlyOnceTheFirstWindowHasPainted) {
  bool ran = false;
  bool painted_first = false;
  QWidget window;
  after_first_paint([&] { ran = true; });
  window.installEventFilter(new PaintSpy(&window, painted_first));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran) << "no window has painted yet";
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }));
  EXPECT_TRUE(painted_first);
}

TEST(Startup, MainTitleCarriesTheVersion) {
  EXPECT_EQ(main_title(), "Sorvani" + QString::fromUtf8(version.data(), qsizetype(version.size())) +
                              " by Lortan https://sorvani.example");
}

// A settings file that did not read is announced in a window once the main window is open, not
// only on a terminal a trainee started from the menu never sees.
TEST(StartUp, AnUnreadableSettingsFileIsAnnouncedWithItsCopyAndFolder) {
  const QString folder = QDir::toNativeSeparators(QDir::currentPath());
  struct Case {
    const char* name;
    QString copy;
    bool no_room;
    const char* says;  // null where nothing is announced
  };
  const Case cases[] = {
      {"kept as a copy", QStringLiteral("Sorvani配置文件-无法读取的副本1.json"), false, "已原样另存为副本"},
      {"ten copies there already", {}, true, "请删除不再需要的旧副本"},
      {"a file that read", {}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* warning = announce_unreadable_settings(c.copy, c.no_room);
    ASSERT_EQ(warning != nullptr, c.says != nullptr);
    if (!warning) continue;
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->windowTitle(), QStringLiteral("警告！"));
    const QString text = warning->findChild<QLabel*>("message")->text();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
    EXPECT_TRUE(text.contains(folder)) << "names its folder";
    if (!c.copy.isEmpty()) {
      EXPECT_TRUE(text.contains(c.copy));
    }
    EXPECT_FALSE(text.contains(QStringLiteral("磁盘"))) << "blames no disk";
    warning->close();
  }
}

}  // namespace
}  // namespace sorvani

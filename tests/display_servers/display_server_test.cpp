// The frame clocks on the display servers users have, each started by tests/display_servers/run:
// a Wayland compositor (headless weston), XWayland under it, and an X server (Xvfb).
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "../panel_rig.h"
#include "frames/screen_frame_clock.h"
#include "frames/trusted_path_unix.h"
#include "frames/wayland_frame_clock.h"
#include "frames/xwayland_check.h"

namespace sorvani {
namespace {

using namespace std::chrono_literals;

bool on(const char* platform) { return QGuiApplication::platformName().startsWith(QLatin1String(platform)); }

xcb_connection_t* x_connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

// Repaints a change of `label` until the clock has heard of `answers` updates in all, or two
// seconds have passed.
FeedbackTally repaint_until_answered(QLabel& label, WaylandFrameClock& clock, int answers) {
  const auto give_up = SteadyClock::now() + 2s;
  for (int change = 0;; ++change) {
    const auto tally = clock.tally();
    if (tally.presented + tally.refused + tally.discarded >= answers || SteadyClock::now() > give_up) return tally;
    clock.window_will_repaint();
    label.setText(QString::number(change));
    label.repaint();
    QTest::qWait(5);
  }
}

TEST(OnWayland, TheProgramLoadsItsWaylandClock) {
  if (!on("wayland")) GTEST_SKIP() << "not on Wayland";
  // A build in a folder that others may write loads no module, by design.
  if (const QString why = untrusted_because(QStringLiteral(SORVANI_BUILT_MODULE)); !why.isEmpty()) {
    GTEST_SKIP() << why.toStdString();
  }
  EXPECT_TRUE(platform_frame_clock());
}

TEST(OnWayland, FeedbackComesForTheWindowsOwnChangesAcrossHideAndShow) {
  if (!on("wayland")) GTEST_SKIP() << "not on Wayland";
  QLabel label(QStringLiteral("0"));
  label.resize(200, 100);
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  auto* native = QGuiApplication::platformNativeInterface();
  WaylandFrameClock clock(static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")));
  clock.watch(label.windowHandle());

  // Changes come faster than frames, so the compositor discards some. Those it shows, headless
  // weston shows on a software timer and does not flag VSYNC: nothing to plan by.
  auto tally = repaint_until_answered(label, clock, 10);
  EXPECT_EQ(tally.presented, 0);
  EXPECT_GE(tally.refused, 1) << tally.discarded << " discarded";
  EXPECT_FALSE(clock.grid());

  // Hidden, the window has no surface to ask about; shown, a new one.
  label.hide();
  clock.window_will_repaint();
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  const int before = tally.presented + tally.refused + tally.discarded;
  tally = repaint_until_answered(label, clock, before + 10);
  EXPECT_GE(tally.presented + tally.refused + tally.discarded, before + 10);
  clock.stop();
}

TEST(OnWayland, APracticeRunsToItsEndOnTheRealClock) {
  if (!on("wayland")) GTEST_SKIP() << "not on Wayland";
  testing::CountingSleeper sleeper;
  testing::PanelRig rig({.sleeper = &sleeper});
  auto settings = SettingsRecord::defaults();
  settings.set(keys::pause, 0.05);
  ASSERT_TRUE(dump_json(settings));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.root));
  rig.fill("2", "50", "4", 0);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  EXPECT_EQ(rig.ui().number_display->text(), "写答案");
  EXPECT_EQ(rig.answers.take_all().size(), 2u);
}

TEST(OnXwayland, NoGridIsTakenFromXwaylandsPresent) {
  if (!on("xcb")) GTEST_SKIP() << "not on X11";
  EXPECT_TRUE(x_server_is_xwayland(x_connection()));
  EXPECT_FALSE(platform_frame_clock());
}

TEST(OnX11, AnXServerOfItsOwnIsFollowed) {
  if (!on("xcb")) GTEST_SKIP() << "not on X11";
  EXPECT_FALSE(x_server_is_xwayland(x_connection()));
  EXPECT_TRUE(platform_frame_clock());
}

}  // namespace
}  // namespace sorvani

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

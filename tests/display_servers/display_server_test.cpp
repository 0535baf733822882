// The frame clocks on the display servers users have, each started by tests/display_servers/run:
// a Wayland compositor (headless weston), XWayland under it, and an X server (Xvfb); and on the
// tests' own compositor, which presents on an exact 60 Hz grid.
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>

#include "../panel_rig.h"
#include "frames/frame_presenter.h"
#include "frames/screen_frame_clock.h"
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

// The test compositor's grid at 60 Hz, through the blank of its latest presentation in its log.
FrameGrid compositor_grid() {
  std::ifstream log(std::getenv("SORVANI_COMPOSITOR_LOG"));
  std::string line;
  long long blank_us = 0;
  while (std::getline(log, line)) {
    long long at = 0;
    if (std::sscanf(line.c_str(), "commit %*s at %*d shown %*d at %lld", &at) == 1) blank_us = at;
  }
  return {.vblank = SteadyClock::time_point{std::chrono::microseconds(blank_us)},
          .period = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / 60))};
}

double ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct OnTestCompositor : ::testing::Test {
  void SetUp() override {
    if (!on("wayland") || !std::getenv("SORVANI_COMPOSITOR_LOG")) GTEST_SKIP() << "not on the test compositor";
    label.resize(200, 100);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    auto* native = QGuiApplication::platformNativeInterface();
    clock.emplace(static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")));
    clock->watch(label.windowHandle());
  }
  void TearDown() override {
    if (clock) clock->stop();
  }
  QLabel label{QStringLiteral("0")};
  std::optional<WaylandFrameClock> clock;
};

TEST_F(OnTestCompositor, ChangesFitItsGrid) {
  const auto tally = repaint_until_answered(label, *clock, 40);
  EXPECT_EQ(tally.refused, 0);
  const auto grid = clock->grid();
  ASSERT_TRUE(grid) << tally.presented << " presented";
  const FrameGrid truth = compositor_grid();
  EXPECT_NEAR(ms(grid->period), ms(truth.period), ms(truth.period) * 0.001);
  const double frames = ms(grid->vblank - truth.vblank) / ms(truth.period);
  EXPECT_LT(std::abs(frames - std::round(frames)) * ms(truth.period), 0.2);
}

TEST_F(OnTestCompositor, AfterHideAndShowTheNewSurfaceIsAskedAbout) {
  auto tally = repaint_until_answered(label, *clock, 10);
  ASSERT_TRUE(clock->grid());
  label.hide();
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  const int before = tally.presented;
  tally = repaint_until_answered(label, *clock, tally.presented + tally.discarded + 10);
  EXPECT_GT(tally.presented, before) << "the new surface's updates are presented and heard of";
  EXPECT_TRUE(clock->grid());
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
  EXPECT_TRUE(platform_presents_ahead());
}

// The X server's reports of the pictures it showed for their blanks, from the presenter's debug
// lines: the blank each was for and the one that showed it.
class ServerReports {
 public:
  ServerReports() {
    {
      const std::lock_guard guard(lock_);
      shown_.clear();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("sorvani.frames.debug=true"));
    previous_ = qInstallMessageHandler(&ServerReports::take);
  }
  ~ServerReports() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules({});
  }
  static std::vector<std::pair<unsigned long long, unsigned long long>> shown() {
    const std::lock_guard guard(lock_);
    return shown_;
  }

 private:
  static void take(QtMsgType, const QMessageLogContext&, const QString& text) {
    unsigned long long aimed = 0, shown = 0, ust = 0;
    int seen = 0;
    if (std::sscanf(text.toUtf8().constData(), "presented %llu %llu %llu %d", &aimed, &shown, &ust, &seen) == 4 &&
        seen == 1) {
      const std::lock_guard guard(lock_);
      shown_.emplace_back(aimed, shown);
    }
  }
  static inline std::mutex lock_;
  static inline std::vector<std::pair<unsigned long long, unsigned long long>> shown_;
  QtMessageHandler previous_;
};

// Holds this whole process from a child, as a debugger or a stalled machine would: `holds` times,
// a little under a number's time apart, `held` each (SIGSTOP, then SIGCONT). Only calls that are
// safe after fork() in a threaded process.
pid_t hold_this_process(int holds, std::chrono::milliseconds apart, std::chrono::milliseconds held) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return child;
  const auto nap = [](std::chrono::milliseconds time) {
    const timespec span{0, static_cast<long>(std::chrono::nanoseconds(time).count())};
    nanosleep(&span, nullptr);
  };
  for (int hold = 0; hold < holds; ++hold) {
    nap(apart);
    kill(parent, SIGSTOP);
    nap(held);
    kill(parent, SIGCONT);
  }
  _exit(0);
}

// The stages of every change, as the worker notes them.
class RecordedChanges final : public ChangeLog {
 public:
  void record(const ChangeStages& change) override {
    const std::lock_guard guard(lock_);
    changes_.push_back(change);
  }
  std::vector<ChangeStages> taken() const {
    const std::lock_guard guard(lock_);
    return changes_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<ChangeStages> changes_;
};

// A window made as small as the user likes leaves the display no room, in one direction or both:
// nothing is handed to the server, the numbers keep their times, and every total is recorded.
TEST(OnX11, ADisplayWithNoRoomRunsThePracticeToItsEnd) {
  if (!on("xcb")) GTEST_SKIP() << "not on X11";
  for (const QSize room : {QSize(0, 0), QSize(784, 0), QSize(0, 311)}) {
    SCOPED_TRACE(::testing::Message() << room.width() << "x" << room.height());
    testing::CountingSleeper sleeper;
    testing::PanelRig rig({.sleeper = &sleeper});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.root));
    ASSERT_TRUE(rig.ui().number_display->presents_ahead());
    rig.ui().number_display->setFixedSize(room);
    auto settings = SettingsRecord::defaults();
    settings.set(keys::pause, 0.02);
    ASSERT_TRUE(dump_json(settings));
    rig.fill("2", "20", "4", 1);
    rig.ui().button_start->click();
    ASSERT_TRUE(rig.practice_done());
    EXPECT_EQ(rig.ui().number_display->size(), room);
    EXPECT_EQ(rig.ui().number_display->text(), "写答案");
    EXPECT_EQ(rig.answers.take_all().size(), 2u);
  }
}

// The main window resized again and again while the numbers are queued in the server: each
// resize draws what shows and what is to come anew, for the same blanks, and the program's own
// account after the practice still counts every change once, none replaced unseen.
TEST(OnX11, AResizeDuringAPracticeLosesNoChange) {
  if (!on("xcb")) GTEST_SKIP() << "not on X11";
  QLoggingCategory::setFilterRules(QStringLiteral("sorvani.frames.info=true"));
  testing::CapturedLog log;
  testing::CountingSleeper sleeper;
  testing::PanelRig rig({.sleeper = &sleeper});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.root));
  auto settings = SettingsRecord::defaults();
  settings.set(keys::pause, 0.05);
  ASSERT_TRUE(dump_json(settings));
  rig.fill("2", "100", "5", 1);
  QTimer resizer;
  int resizes = 0;
  QObject::connect(&resizer, &QTimer::timeout, &rig.root,
                   [&] { rig.root.resize(++resizes % 2 ? QSize(1180, 500) : QSize(1280, 530)); });
  resizer.start(70);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  resizer.stop();
  ASSERT_TRUE(testing::serve_until([&] { return log.text().find("本次练习") != std::string::npos; }));
  QLoggingCategory::setFilterRules({});
  EXPECT_GE(resizes, 10);
  // Twelve changes: ten numbers and two prompts. The server's own late copies are its own.
  const auto said = log.text();
  std::smatch account;
  ASSERT_TRUE(std::regex_search(
      said, account,
      std::regex("(\\d+) 个按帧显示，(\\d+) 个晚了（共晚 \\d+ 帧），(\\d+) 个被替换，(\\d+) 个没有回音")))
      << said;
  EXPECT_EQ(std::stoi(account[1]) + std::stoi(account[2]), 12) << said;
  EXPECT_EQ(std::stoi(account[3]) + std::stoi(account[4]), 0) << said;
}

// The first practice of a program whose clock rested until 开始, pressed as soon as the main
// window shows: its first question waits for the grid, so that every number, a frame long at
// 0 ms and at 5 ms a number, is handed over for a blank of its own, and the server shows each on
// it. What is the server's own (a copy its timer made a frame late) is said, not held.
TEST(OnX11At60Hz, EveryNumberOfTheFirstQuestionHasABlankOfItsOwn) {
  if (!on("xcb")) GTEST_SKIP() << "not on X11";
  for (const char* time : {"5", "0"}) {
    SCOPED_TRACE(::testing::Message() << time << " ms a number");
    ServerReports reports;
    RecordedChanges changes;
    testing::CountingSleeper sleeper;
    testing::PanelRig rig({.sleeper = &sleeper, .runner = {.changes = &changes}});
    auto settings = SettingsRecord::defaults();
    settings.set(keys::pause, 0.05);
    ASSERT_TRUE(dump_json(settings));
    rig.fill("1", time, "40", 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.root));
    rig.ui().button_start->click();
    ASSERT_TRUE(rig.practice_done());
    const auto handed = changes.taken();
    ASSERT_EQ(handed.size(), 41u);
    for (std::size_t i = 0; i < handed.size(); ++i) {
      EXPECT_TRUE(handed[i].on_frames && handed[i].ahead) << "change " << i + 1;
    }
    ASSERT_TRUE(testing::serve_until([&] { return reports.shown().size() >= 41; }));
    const auto shown = reports.shown();
    ASSERT_EQ(shown.size(), 41u);
    int late_of_the_server = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(shown[i].first, shown[i - 1].first + 1) << "change " << i + 1 << " a frame after the last";
      }
      if (shown[i].second != shown[i].first) {
        ++late_of_the_server;
        std::printf("the server showed change %zu %llu frame(s) after its blank\n", i + 1,
                    shown[i].second - shown[i].first);
      }
    }
    EXPECT_LT(late_of_the_server, 4);
  }
}

// On Xvfb at 144 Hz: the numbers are in the server, each for its blank, long before they are due,
// so holding the program 20 ms at a time through the questions moves none. What is the program's
// is held exactly: every change handed over well before its blank, each for the blank right after
// its aim, each number 18 frames. What is the server's own is said, not held: Xvfb copies a picture
// when its vblank timer fires, and on a virtual machine that timer now and then fires a frame late
// (in about one practice in six here, with nothing else running), the same with the program held
// or not.
TEST(OnX11At144Hz, HoldingTheProgramMovesNoNumberOffItsFrames) {
  if (!on("xcb")) GTEST_SKIP() << "not on X11";
  ServerReports reports;
  RecordedChanges changes;
  testing::CountingSleeper sleeper;
  const auto clock = platform_frame_clock();
  ASSERT_TRUE(clock);
  testing::PanelRig rig({.sleeper = &sleeper, .frame_clock = clock.get(), .runner = {.changes = &changes}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.root));
  auto settings = SettingsRecord::defaults();
  settings.set(keys::pause, 0.05);
  ASSERT_TRUE(dump_json(settings));
  rig.fill("2", "125", "10", 1);
  const pid_t holder = hold_this_process(20, 110ms, 20ms);
  rig.ui().button_start->click();
  ASSERT_TRUE(rig.practice_done());
  int status = 0;
  waitpid(holder, &status, 0);
  const auto grid = clock->grid();
  ASSERT_TRUE(grid && grid->vblank_msc);
  EXPECT_NEAR(ms(grid->period), 1000.0 / 144, 0.01);
  // When blank `count` of the server's falls, by the grid.
  const auto blank_at = [&](unsigned long long count) {
    const auto frames = static_cast<double>(count) - static_cast<double>(*grid->vblank_msc);
    return grid->vblank + std::chrono::duration_cast<SteadyClock::duration>(frames * grid->period);
  };

  const auto handed = changes.taken();
  ASSERT_EQ(handed.size(), 22u);
  for (std::size_t i = 0; i < handed.size(); ++i) {
    EXPECT_TRUE(handed[i].ahead) << "change " << i + 1;
    // A number's time ahead, less a hold: never in the last frames before its blank.
    EXPECT_GT(ms(handed[i].aimed - handed[i].display.handed_over), 50) << "change " << i + 1 << " handed over late";
  }
  // Every picture's report, the last prompt's included.
  ASSERT_TRUE(testing::serve_until([&] { return reports.shown().size() >= 22; }));
  const auto shown = reports.shown();
  ASSERT_EQ(shown.size(), 22u);
  int late_of_the_server = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const double blank_after_aim = ms(blank_at(shown[i].first) - handed[i].aimed);
    EXPECT_GT(blank_after_aim, 0) << "change " << i + 1 << " handed over for a blank before its aim";
    EXPECT_LT(blank_after_aim, ms(grid->period)) << "change " << i + 1 << " handed over for a later blank";
    if (i % 11 != 10 && i + 1 < shown.size()) {
      EXPECT_EQ(shown[i + 1].first - shown[i].first, 18u) << "number " << i % 11 + 1 << " of question " << i / 11 + 1;
    }
    if (shown[i].second != shown[i].first) {
      ++late_of_the_server;
      std::printf("the server showed change %zu %llu frame(s) after its blank\n", i + 1,
                  shown[i].second - shown[i].first);
    }
  }
  // A server that kept none of its blanks is no longer its timer's lateness.
  EXPECT_LT(late_of_the_server, 11);
}

}  // namespace
}  // namespace sorvani

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

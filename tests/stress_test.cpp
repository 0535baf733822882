// The practice under pressure: many presses, closing at every moment, answers read while the
// worker records. These run in the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <condition_variable>
#include <mutex>

#include "panel_rig.h"
#include "ui/number_display.h"
#include "ui/warning.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// Starts workers as the program does, counting them.
PracticeRunner::Spawn counting_spawn(std::atomic<int>& workers) {
  return [&workers](std::function<void()> body) {
    ++workers;
    return std::thread(std::move(body));
  };
}

// Holds the practice in its first wait until opened; every later wait passes at once.
class GateSleeper final : public Sleeper {
 public:
  bool sleep_until(TimePoint) override {
    std::unique_lock guard(lock_);
    ++waits;
    wake_.wait(guard, [this] { return open_ || interrupted_; });
    return !interrupted_;
  }
  void interrupt() override { release(interrupted_); }
  void open() { release(open_); }
  std::atomic<int> waits{0};

 private:
  void release(bool& flag) {
    {
      const std::lock_guard guard(lock_);
      flag = true;
    }
    wake_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable wake_;
  bool open_ = false;
  bool interrupted_ = false;
};

TEST(Stress, HundredsOfStartPressesLeaveOneWorkerAndOneWarningEach) {
  GateSleeper sleeper;
  WarningCloser closer;
  std::atomic<int> workers{0};
  PanelRig rig({.sleeper = &sleeper, .runner = {.spawn = counting_spawn(workers)}});
  rig.fill("2", "100", "5", 1);
  rig.ui().button_start->click();
  ASSERT_TRUE(serve_until([&] { return sleeper.waits == 1; }));

  // All queued at once: later presses arrive while earlier warnings still wait, as when a
  // trainee keeps pressing 开始 without closing anything.
  constexpr int presses = 300;
  for (int press = 0; press < presses; ++press) {
    QTimer::singleShot(0, rig.ui().button_start, [&] { rig.ui().button_start->click(); });
  }
  ASSERT_TRUE(serve_until([&] { return closer.messages.size() == presses && open_windows("warning").empty(); }));
  const QString refused = QString::fromUtf8(message(MessageKey::practice_already_running).text);
  EXPECT_EQ(std::count(closer.messages.begin(), closer.messages.end(), refused), presses);
  EXPECT_EQ(workers, 1);
  EXPECT_TRUE(rig.panel->practice_running());

  // The practice, begun before the presses, goes on to its end.
  sleeper.open();
  ASSERT_TRUE(rig.practice_done());
  EXPECT_EQ(sleeper.waits, 2 * (5 + 1) + 2) << "every number's wait and both pauses";
  EXPECT_EQ(rig.answers.take_all().size(), 2u);
  EXPECT_EQ(rig.ui().number_display->text(), "写答案");
  EXPECT_EQ(workers, 1);
}

// Returns at once from every wait before the `stop_at`-th, then waits for real: the practice
// stands still at a chosen moment until the window closes.
class StopAtWait final : public Sleeper {
 public:
  explicit StopAtWait(int stop_at) : stop_at_(stop_at) {}
  bool sleep_until(TimePoint deadline) override {
    if (++waits < stop_at_) return true;
    return real_.sleep_until(deadline);
  }
  void interrupt() override { real_.interrupt(); }
  std::atomic<int> waits{0};

 private:
  const int stop_at_;
  InterruptibleSleeper real_;
};

TEST(Stress, ClosingInEveryStateOfAPracticeEndsWithoutAWait) {
  // Two questions of three numbers, one hour each: the waits are the first wait, one per number
  // and the pause after the prompt.
  struct Case {
    const char* state;
    int stop_at;
    const char* shown;
    std::size_t totals;
  };
  const Case cases[] = {
      {"before the first number", 1, "000", 0},           {"between numbers", 3, "", 0},
      {"in the pause after the prompt", 5, "写答案", 1},  {"before the second question's first number", 6, "写答案", 1},
      {"on the second question's last number", 9, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    [&] {
      StopAtWait sleeper(c.stop_at);
      PanelRig rig({.sleeper = &sleeper});
      rig.fill("2", "3600000", "3", 0);
      rig.ui().button_start->click();
      ASSERT_TRUE(serve_until([&] { return sleeper.waits == c.stop_at; })) << c.state;
      if (*c.shown) {
        EXPECT_EQ(rig.ui().number_display->text(), c.shown) << c.state;
      }

      QSignalSpy closed(rig.panel.get(), &PracticePanel::closed);
      rig.root.close();
      ASSERT_TRUE(serve_until([&] { return closed.count() == 1; })) << c.state;
      EXPECT_FALSE(rig.panel->practice_running()) << c.state;
      EXPECT_EQ(sleeper.waits, c.stop_at) << c.state << ": nothing runs after the close";
      EXPECT_EQ(rig.answers.take_all().size(), c.totals) << c.state;
      EXPECT_TRUE(open_windows("warning").empty()) << c.state;
    }();
  }
}

// Draws 0, 1, 2, ... from each range in turn, so every total of a one-number question differs.
class CountingRandom final : public RandomSource {
 public:
  std::int64_t draw(std::int64_t low, std::int64_t) override { return low + next_++; }

 private:
  std::int64_t next_ = 0;
};

TEST(Stress, AnswersReadDuringAPracticeLoseAndRepeatNothing) {
  constexpr int questions = 400;
  CountingRandom random;
  FakeSleeper sleeper;
  Session session = accepted();
  session.settings.set(keys::max_num, std::int64_t{1'000'000});
  PanelRig rig({.sleeper = &sleeper, .random = &random}, session);
  rig.fill(std::to_string(questions).c_str(), "0", "1", 1);
  rig.ui().button_start->click();
  QString shown;
  while (rig.panel->practice_running()) shown += rig.read_answers();
  ASSERT_TRUE(rig.practice_done());
  shown += rig.read_answers();

  expect_each_total_once_in_order(shown, questions);
}

}  // namespace
}  // namespace sorvani

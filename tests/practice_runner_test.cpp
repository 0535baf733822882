#include "drill/practice_runner.h"

#include <gtest/gtest.h>

#include <system_error>
#include <tuple>

#include "runner_rig.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

// The log holds the warning and nothing else, so no input was read, and the missing file shows
// that nothing was saved.
TEST(PracticeRunner, DeclinedDisclaimerOnlyWarns) {
  RunnerRig rig;
  rig.session.disclaimer_accepted = false;
  rig.runner.run_practice();
  EXPECT_EQ(rig.window.log, std::vector<std::string>{warned(MessageKey::disclaimer_not_accepted)});
  EXPECT_EQ(read_settings_file(), "<missing>");
}

// One bad input does not stop the reading: each of the four is read and warned about in turn. The
// save still happens, with the old value standing in for each entry that failed. A count must be a
// whole number as written, so "12.0" is refused.
TEST(PracticeRunner, AllInputsBadWarnsInOrderSavesOldValuesAndShowsNothing) {
  RunnerRig rig;
  rig.window.time = "fast";
  rig.window.numbers_per_question = "12.0";
  rig.window.questions = "";
  rig.runner.run_practice();
  EXPECT_EQ(rig.window.log, (std::vector<std::string>{"read time", warned(MessageKey::time_unreadable), "read count",
                                                      warned(MessageKey::numbers_per_question_unreadable), "read mode",
                                                      warned(MessageKey::no_mode_selected), "read quests",
                                                      warned(MessageKey::questions_unreadable)}));
  EXPECT_EQ(read_settings_file(),
            R"j({"version": "$VERSION", "最大数值": 100, "每两道题之间的间隔时长": 2, "上一次题数": 1, )j"
            R"j("上一次每笔时长(ms)": 1000.0, "上一次笔数": 0, "上一次模式": 0})j"_versioned);
  EXPECT_TRUE(rig.answers.take_all().empty());
}

TEST(PracticeRunner, NoModeSelectedSavesTheEntriesAndTheOldMode) {
  RunnerRig rig;
  rig.session.settings.set(keys::mode, std::int64_t{1});
  // The rig's own runner was made before the mode was changed, so a new one is built over the
  // changed session.
  PracticeRunner runner(rig.session, rig.window, rig.parts());
  rig.window.time = "750";
  rig.window.numbers_per_question = "4";
  // Spaces around the number and a leading plus are accepted, and 12 is saved.
  rig.window.questions = " +12 ";
  runner.run_practice();
  EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::no_mode_selected});
  EXPECT_TRUE(rig.window.shown.empty());
  EXPECT_EQ(read_settings_file(),
            R"j({"version": "$VERSION", "最大数值": 100, "每两道题之间的间隔时长": 2, "上一次题数": 12, )j"
            R"j("上一次每笔时长(ms)": 750.0, "上一次笔数": 4, "上一次模式": 1})j"_versioned);
}

TEST(PracticeRunner, RunsEveryQuestionWithPromptPauseAndTrace) {
  RunnerRig rig;
  rig.window.time = "500";
  rig.window.numbers_per_question = "3";
  rig.window.questions = "2";
  rig.window.mode = 1;
  rig.runner.run_practice();
  EXPECT_TRUE(rig.window.warnings.empty());
  EXPECT_NE(read_settings_file().find(R"j("上一次每笔时长(ms)": 500.0, "上一次笔数": 3, "上一次模式": 1})j"),
            std::string::npos);
  // Two questions, each of three numbers and a prompt, so the prompts stand at 3 and 7.
  ASSERT_EQ(rig.window.shown.size(), 8u);
  EXPECT_EQ(rig.window.shown[3], "写答案");
  EXPECT_EQ(rig.window.shown[7], "写答案");
  // The log begins with the four input reads, which puts the first question's numbers at 4 to 6
  // and its prompt at 7.
  EXPECT_EQ(rig.window.log[6], "show #66ccff " + rig.window.shown[2]) << "the third number is odd";
  EXPECT_EQ(rig.window.log[7], "show  写答案") << "the prompt keeps the last number's colour";
  // Three numbers take four waits of half a second, and the 2 after them is the pause between
  // questions. It also follows the last question.
  EXPECT_EQ(rig.sleeper.waits, (std::vector<double>{0.5, 0.5, 0.5, 0.5, 2, 0.5, 0.5, 0.5, 0.5, 2}));
  EXPECT_EQ(rig.answers.take_all().size(), 2u);
  EXPECT_EQ(rig.next_question_lines(), 2u);
  for (const auto& [low, high] : rig.random.ranges) EXPECT_EQ(low, 0) << "running addition";
}

// The file is read again under its lock at every save: what the user edited while the program ran
// is kept and serves the practice; only the four inputs change. One that no longer reads is
// written from the record in memory.
TEST(PracticeRunner, TheSaveKeepsWhatTheUserEditedMeanwhileAndThePracticeUsesIt) {
  struct Case {
    const char* what;
    std::string edited;
    std::string saved;
    std::int64_t largest;
    double pause;
  };
  const Case cases[] = {
      {"edited values and a member of the user's own",
       R"j({"mine": [1, 2], "version": "$VERSION", "最大数值": 7, "每两道题之间的间隔时长": 0.25})j"_versioned,
       R"j({"version": "$VERSION", "最大数值": 7, "每两道题之间的间隔时长": 0.25, "上一次题数": 1, )j"
       R"j("上一次每笔时长(ms)": 100.0, "上一次笔数": 2, "上一次模式": 1, "mine": [1, 2]})j"_versioned,
       7, 0.25},
      {"a file that no longer reads", "{broken",
       R"j({"version": "$VERSION", "最大数值": 100, "每两道题之间的间隔时长": 2, "上一次题数": 1, )j"
       R"j("上一次每笔时长(ms)": 100.0, "上一次笔数": 2, "上一次模式": 1})j"_versioned,
       100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerRig rig;
    // Written after the rig has taken its settings, so the session in memory still holds 100 and
    // 2. A practice that used those would fail the first case.
    write_settings_file(c.edited);
    rig.window.time = "100";
    rig.window.numbers_per_question = "2";
    rig.window.mode = 1;
    rig.runner.run_practice();
    EXPECT_TRUE(rig.window.warnings.empty());
    EXPECT_EQ(read_settings_file(), c.saved);
    // The record in memory must match the file, or the next save would bring the old values back.
    EXPECT_EQ(rig.session.settings.to_json(), c.saved);
    for (const auto& range : rig.random.ranges) EXPECT_EQ(range, std::make_pair(std::int64_t{0}, c.largest));
    ASSERT_FALSE(rig.sleeper.waits.empty());
    EXPECT_DOUBLE_EQ(rig.sleeper.waits.back(), c.pause);
  }
}

// With no numbers the time per number is not waited at all; only the two-second pauses remain, and
// each question still records a total of 0.
TEST(PracticeRunner, ZeroNumbersPromptsAtOnceAndRecordsZero) {
  RunnerRig rig;
  rig.window.numbers_per_question = "0";
  rig.window.questions = "3";
  rig.window.mode = 0;
  rig.runner.run_practice();
  EXPECT_EQ(rig.window.shown, std::vector<std::string>(3, "写答案"));
  EXPECT_EQ(rig.sleeper.waits, std::vector<double>(3, 2.0));
  EXPECT_EQ(rig.answers.take_all(), std::vector<Total>(3, 0));
}

// A negative count is taken as a number and saved as typed; it simply leaves no question to run.
TEST(PracticeRunner, NoQuestionsSavesAndShowsNothing) {
  for (const char* quests : {"0", "-4"}) {
    RunnerRig rig;
    rig.window.questions = quests;
    rig.window.mode = 0;
    rig.runner.run_practice();
    EXPECT_TRUE(rig.window.shown.empty());
    EXPECT_NE(read_settings_file().find(std::string(R"j("上一次题数": )j") + quests), std::string::npos);
    EXPECT_EQ(rig.next_question_lines(), 0u);
  }
}

// "1e400" is too large for a double and is refused like a written infinity. The time in force
// stays at 1000 ms, so a bad entry does not disturb the last good one.
TEST(PracticeRunner, TimesThatCannotBeWaitedAreRefused) {
  for (const char* time : {"-5", "inf", "-infinity", "NaN", "1e400"}) {
    RunnerRig rig;
    rig.window.time = time;
    rig.window.mode = 0;
    rig.runner.run_practice();
    EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::time_unreadable}) << time;
    EXPECT_EQ(rig.runner.parameters().milliseconds_per_number, 1000.0) << time;
    EXPECT_TRUE(rig.window.shown.empty()) << time;
  }
}

// The entry is in milliseconds and the wait in seconds: 1e12 becomes 1e9, and 63.7 becomes 0.0637.
TEST(PracticeRunner, AnyFiniteTimeIsTakenSavedAndWaited) {
  const struct {
    const char* time;
    const char* saved;
    double wait;
  } cases[] = {
      {"1e12", "1000000000000.0", 1e9},  // beyond a day: the sleeper itself keeps the deadline in range
      {"1e-400", "0.0", 0.0},            // too small for a double: no time at all
      // Written back as typed, not as a round trip through seconds gives it.
      {"1001", "1001.0", 1.001},
      {"63.7", "63.7", 0.0637},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    // A failed ASSERT returns from the function it stands in. Inside this lambda it ends one case
    // and lets the others run.
    [&] {
      RunnerRig rig;
      rig.window.time = c.time;
      rig.window.numbers_per_question = "1";
      rig.window.mode = 1;
      rig.runner.run_practice();
      EXPECT_TRUE(rig.window.warnings.empty());
      // The comma after the value makes the match exact: without it "63.7" would also be found in
      // "63.70001".
      EXPECT_NE(read_settings_file().find(std::string(R"j("上一次每笔时长(ms)": )j") + c.saved + ","),
                std::string::npos);
      ASSERT_FALSE(rig.sleeper.waits.empty());
      EXPECT_NEAR(rig.sleeper.waits.front(), c.wait, 1e-9);
      EXPECT_EQ(rig.answers.take_all().size(), 1u);
    }();
  }
}

TEST(PracticeRunner, FailedSaveWarnsAndCancelsWithTheRecordReplaced) {
  RunnerRig rig;
  // A directory in the place of the settings file makes the save fail.
  QDir(rig.dir.path()).mkdir(settings_path());
  rig.window.questions = "3";
  rig.window.mode = 1;
  rig.runner.run_practice();
  EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::settings_not_saved});
  EXPECT_TRUE(rig.window.shown.empty());
  // The entries reach the record in memory although the file could not be written.
  EXPECT_EQ(std::get<std::int64_t>(rig.session.settings.number(keys::questions)), 3);
}

// Ten copies of unreadable files already there: no disk is blamed, and the warning asks for old
// copies to be deleted.
TEST(PracticeRunner, TenCopiesOfUnreadableFilesAskForOldCopiesToGo) {
  RunnerRig rig;
  // Takes the names numbered 1 to 10, so the broken file below has no free name to be copied to.
  // It must then stay as it is, since overwriting it would lose the user's text.
  for (int n = 1; n <= 10; ++n) {
    QFile copy(QStringLiteral("Sorvani配置文件-无法读取的副本%1.json").arg(n));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  }
  write_settings_file("broken");
  rig.window.questions = "3";
  rig.window.mode = 1;
  rig.runner.run_practice();
  EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::settings_copies_full});
  EXPECT_TRUE(rig.window.shown.empty());
  EXPECT_EQ(read_settings_file(), "broken");
}

// Each value is checked only where it is used. A largest number that cannot be drawn from stops
// the practice before anything is shown; a bad pause comes up after the first question, when two
// numbers and the prompt have been shown and one total recorded.
TEST(PracticeRunner, HandEditedTuningValuesAreWrittenBackAsReadAndStopThePracticeOnlyWhereUnusable) {
  struct Case {
    const char* max_num;
    const char* pause;
    const char* saved;  // the two tuning values as the practice start writes them back
    std::size_t shown;  // two questions of two numbers: up to six changes of the display
    std::size_t totals;
    const char* errors;
  };
  // Numbers keep their kind and size when written back: 100.0 does not become 100, and
  // 10000000000000000000, above the largest 64-bit signed integer, keeps its digits. "1e-400"
  // reads as 0.0, which is usable for both values, while "1e400" reads as Infinity, which no pause
  // can be.
  const Case cases[] = {
      {"100", "2", R"j("最大数值": 100, "每两道题之间的间隔时长": 2,)j", 6, 2, ""},
      {"100.0", "0.5", R"j("最大数值": 100.0, "每两道题之间的间隔时长": 0.5,)j", 6, 2, ""},
      {"10000000000000000000", "2", R"j("最大数值": 10000000000000000000, "每两道题之间的间隔时长": 2,)j", 0, 0,
       "练习中止：最大数值 10000000000000000000 太大，无法抽取\n"},
      {"1e-400", "1e-400", R"j("最大数值": 0.0, "每两道题之间的间隔时长": 0.0,)j", 6, 2, ""},
      {"100", "1e400", R"j("最大数值": 100, "每两道题之间的间隔时长": Infinity,)j", 3, 1,
       "练习中止：每两道题之间的间隔时长 Infinity 不是有限的秒数\n"},
      {"100", "-1", R"j("最大数值": 100, "每两道题之间的间隔时长": -1,)j", 3, 1,
       "练习中止：每两道题之间的间隔时长 -1 是负数\n"},
      {"-7", "2", R"j("最大数值": -7, "每两道题之间的间隔时长": 2,)j", 0, 0, "练习中止：最大数值 -7 是负数\n"},
      {"NaN", "2", R"j("最大数值": NaN, "每两道题之间的间隔时长": 2,)j", 0, 0, "练习中止：最大数值 NaN 不是有限的数\n"},
      {"true", "2", R"j("最大数值": true, "每两道题之间的间隔时长": 2,)j", 0, 0, "练习中止：最大数值 true 不是数值\n"},
      {R"j("100")j", "2", R"j("最大数值": "100", "每两道题之间的间隔时长": 2,)j", 0, 0,
       "练习中止：最大数值 \"100\" 不是数值\n"},
      {"100", "null", R"j("最大数值": 100, "每两道题之间的间隔时长": null,)j", 3, 1,
       "练习中止：每两道题之间的间隔时长 null 不是数值\n"},
  };
  for (const Case& c : cases) {
    RunnerRig rig;
    write_settings_file(std::string(R"j({"version": "$VERSION", "最大数值": )j"_versioned) + c.max_num +
                        R"j(, "每两道题之间的间隔时长": )j" + c.pause + "}");
    // As start-up takes them.
    rig.session = Session(load_settings());
    // The replaced session starts without the acceptance, and the practice would stop at the
    // disclaimer.
    rig.session.disclaimer_accepted = true;
    rig.window.numbers_per_question = "2";
    rig.window.questions = "2";
    rig.window.mode = 0;
    rig.runner.run_practice();
    const std::string name = std::string(c.max_num) + ", " + c.pause;
    EXPECT_NE(read_settings_file().find(c.saved), std::string::npos) << name << ": " << read_settings_file();
    EXPECT_EQ(rig.window.shown.size(), c.shown) << name;
    EXPECT_EQ(rig.answers.take_all().size(), c.totals) << name;
    EXPECT_EQ(rig.errors.str(), c.errors) << name;
    if (*c.errors) {
      // The trainee, who has no standard error on Windows, is told too: which value, and what it
      // must be.
      EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::settings_value_unusable}) << name;
      const std::string& told = rig.window.log.back();
      // Cuts the fixed opening off the error line, so that the text up to the first space is the
      // setting's name: "最大数值 -7 是负数" gives "最大数值".
      const std::string value = std::string(c.errors).substr(std::string("练习中止：").size());
      const std::string key = value.substr(0, value.find(' '));
      EXPECT_NE(told.find("“" + key + "”现在是"), std::string::npos) << told;
      EXPECT_NE(told.find("它必须是"), std::string::npos) << told;
    } else {
      EXPECT_TRUE(rig.window.warnings.empty()) << name;
    }
  }
}

TEST(PracticeRunner, AWarningWhileTheInputsAreReadCancelsTheQuestionsButNotOnceTheyHaveBegun) {
  const std::pair<const char*, const char*> cases[] = {
      {"read time", "a refused start while the inputs are read"},
      {"read quests", "a refused start while the last input is read"},
      {"show #66ccff", "a refused start during the first question"},
  };
  for (const auto& [moment, name] : cases) {
    RunnerRig rig;
    rig.window.numbers_per_question = "1";
    rig.window.questions = "2";
    rig.window.mode = 1;
    // As a press of "开始" on the UI thread would, while this practice runs.
    bool warned = false;
    rig.window.on_access = [&, moment = std::string(moment)](const std::string& line) {
      if (!warned && line.starts_with(moment)) {
        // Set before the call, so that a line written by the warning itself cannot set off a
        // second one.
        warned = true;
        rig.runner.warn(MessageKey::practice_already_running);
      }
    };
    rig.runner.run_practice();
    EXPECT_TRUE(warned) << name;
    // A start refused before the first number cancels both questions; after it, both run to the
    // end. With one number and one prompt each, that is four changes of the display.
    const bool begun = std::string_view(moment).starts_with("show");
    EXPECT_EQ(rig.answers.take_all().size(), begun ? 2u : 0u) << name;
    EXPECT_EQ(rig.window.shown.size(), begun ? 4u : 0u) << name;
  }
}

TEST(PracticeRunner, AThreadThatCannotStartWarns) {
  RunnerRig rig;
  auto parts = rig.parts();
  // Throws as std::thread's constructor does when the system has no thread to give.
  parts.options.spawn = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  PracticeRunner runner(rig.session, rig.window, std::move(parts));
  // A practice run through leaves the run flag set, for the refused start to clear.
  rig.window.mode = 0;
  // Runs on this thread and does not use spawn, which would throw.
  runner.run_practice();
  ASSERT_TRUE(runner.questions_may_start());
  runner.press_start();
  EXPECT_EQ(rig.window.warnings, std::vector{MessageKey::worker_not_started});
  // Must be false again, or the failed start would count as a practice still under way.
  EXPECT_FALSE(runner.running());
  EXPECT_FALSE(runner.questions_may_start());
}

// A screen whose grid the clock knows only from `known_from` on: a clock that starts measuring as
// the practice starts. It counts its blanks at 60 Hz.
class MeasuringClock final : public FrameClock {
 public:
  MeasuringClock(const Sleeper& sleeper, std::optional<SteadyClock::time_point> known_from)
      : sleeper_(sleeper), known_from_(known_from) {}
  std::optional<FrameGrid> grid() const override {
    if (!known_from_ || sleeper_.now() < *known_from_) return std::nullopt;
    return FrameGrid{.vblank = *known_from_,
                     .period = std::chrono::microseconds(16667),
                     .latch = SteadyClock::duration{},
                     .vblank_msc = 100};
  }

 private:
  const Sleeper& sleeper_;
  std::optional<SteadyClock::time_point> known_from_;
};

// Whether each change was planned on the grid.
class OnFrames final : public ChangeLog {
 public:
  void record(const ChangeStages& change) override { on_frames.push_back(change.on_frames); }
  std::vector<bool> on_frames;
};

// The first question of a practice waits for a grid the clock is still measuring, so that even
// its first number is shown on the screen's frames, a number shorter than a frame for one; a
// clock that knows none within a second leaves the questions to the clock.
TEST(PracticeRunner, TheFirstQuestionWaitsForAGridStillBeingMeasured) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> known_after;
    double waited_seconds;
    bool on_frames;
  };
  const Case cases[] = {
      {"known a third of a second after 开始", std::chrono::milliseconds(300), 0.3, true},
      {"known at once", std::chrono::milliseconds(0), 0, true},
      {"never known", std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRig rig;
    rig.window.time = "5";
    rig.window.numbers_per_question = "3";
    rig.window.mode = 1;
    std::optional<SteadyClock::time_point> known_from;
    if (c.known_after) known_from = rig.sleeper.now() + *c.known_after;
    const MeasuringClock clock(rig.sleeper, known_from);
    OnFrames changes;
    auto parts = rig.parts();
    parts.frame_clock = &clock;
    parts.options.changes = &changes;
    PracticeRunner runner(rig.session, rig.window, parts);
    runner.run_practice();
    EXPECT_EQ(changes.on_frames, std::vector<bool>(4, c.on_frames));
    // The waits before the question begins: the looks for the grid, each shorter than a frame
    // and than a number's 5 ms.
    double waited = 0;
    for (std::size_t look = 0;
         look < rig.sleeper.waits.size() && rig.sleeper.waits[look] > 0 && rig.sleeper.waits[look] < 0.0045; ++look) {
      waited += rig.sleeper.waits[look];
    }
    EXPECT_NEAR(waited, c.waited_seconds, 1e-6);
    EXPECT_EQ(rig.answers.take_all().size(), 1u);
  }
}

}  // namespace
}  // namespace sorvani

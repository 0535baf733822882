#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "priority/linux_priority.h"
#include "priority/windows_priority.h"
#include "runner_rig.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;

constexpr int worker = 101;
constexpr int ui = 100;
constexpr int refused = 1;  // EPERM

// The scheduler of a machine a test describes; logs every change it grants.
struct FakeScheduler {
  int thread_now = ui;
  int bound = 0;
  int realtime_limit = 0;
  std::map<int, int> round_robin_answer{{worker, 0}, {ui, 0}};
  int kit_answer = 0;
  int lowest_nice = 20;
  std::map<int, int> nice{{worker, 0}, {ui, 0}};
  std::vector<std::string> log;

  LinuxSchedulerCalls calls() {
    const auto granted = [this](const std::string& what, int answer) {
      if (answer == 0) log.push_back(what);
      return answer;
    };
    return {
        .current_thread = [this] { return thread_now; },
        .bound_realtime_time = [this] { return bound; },
        .realtime_priority_limit = [this] { return realtime_limit; },
        .round_robin =
            [this, granted](int thread, int priority) {
              return granted("rr " + std::to_string(thread) + " " + std::to_string(priority),
                             round_robin_answer[thread]);
            },
        .realtime_kit =
            [this, granted](int thread, int priority) {
              return granted("kit " + std::to_string(thread) + " " + std::to_string(priority), kit_answer);
            },
        .default_class = [granted](int thread) { return granted("default " + std::to_string(thread), 0); },
        .nice_of =
            [this](int thread, int& value) {
              value = nice[thread];
              return 0;
            },
        .set_nice =
            [this, granted](int thread, int value) {
              nice[thread] = value;
              return granted("nice " + std::to_string(thread) + " " + std::to_string(value), 0);
            },
        .lowest_nice = [this] { return lowest_nice; },
    };
  }
};

TEST(PracticePriority, LinuxThreadsClimbAsFarAsTheSystemGrantsAndComeBackFromThere) {
  struct Case {
    const char* name;
    std::function<void(FakeScheduler&)> machine;
    std::vector<std::string> log;
  } cases[] = {
      {"real time allowed (root, or RLIMIT_RTPRIO)", [](FakeScheduler&) {},
       {"rr 101 5", "rr 100 5", "default 101", "default 100"}},
      {"a real-time limit below the priority grants that much",
       [](FakeScheduler& s) { s.realtime_limit = 3; },
       {"rr 101 3", "rr 100 3", "default 101", "default 100"}},
      {"RealtimeKit where the user may not",
       [](FakeScheduler& s) { s.round_robin_answer = {{worker, refused}, {ui, refused}}; },
       {"kit 101 5", "kit 100 5", "default 101", "default 100"}},
      {"a lower nice value where only RLIMIT_NICE allows, as far as it allows",
       [](FakeScheduler& s) {
         s.round_robin_answer = {{worker, refused}, {ui, refused}};
         s.kit_answer = refused;
         s.lowest_nice = -5;
       },
       {"nice 101 -5", "nice 100 -5", "nice 101 0", "nice 100 0"}},
      {"granted in part: the worker real time, the UI thread a nice value",
       [](FakeScheduler& s) {
         s.round_robin_answer = {{worker, 0}, {ui, refused}};
         s.kit_answer = refused;
         s.lowest_nice = -20;
       },
       {"rr 101 5", "nice 100 -10", "default 101", "nice 100 0"}},
      {"no real time without its bound; a thread already nicer than asked stays",
       [](FakeScheduler& s) {
         s.bound = refused;
         s.lowest_nice = -20;
         s.nice[ui] = -15;
       },
       {"nice 101 -10", "nice 101 0"}},
      {"nothing granted", [](FakeScheduler& s) {
         s.round_robin_answer = {{worker, refused}, {ui, refused}};
         s.kit_answer = refused;
       },
       {}},
  };
  for (const auto& c : cases) {
    FakeScheduler scheduler;
    c.machine(scheduler);
    LinuxPracticePriority priority(scheduler.calls());
    scheduler.thread_now = worker;
    priority.raise();
    priority.restore();
    EXPECT_EQ(scheduler.log, c.log) << c.name;
    // Restoring twice puts back nothing more.
    priority.restore();
    EXPECT_EQ(scheduler.log, c.log) << c.name;
  }
}

TEST(PracticePriority, WindowsWorkerJoinsTheMultimediaClassAndTheUiThreadRisesWithinItsClass) {
  struct Case {
    const char* name;
    void* task;
    int ui_before;
    std::vector<std::string> log;
  } cases[] = {
      {"granted", reinterpret_cast<void*>(0x40), 0, {"join", "ui 2", "leave", "ui 0"}},
      {"no multimedia class", nullptr, 0, {"join", "ui 2", "ui 0"}},
      {"the UI thread already higher stays", reinterpret_cast<void*>(0x40), 15, {"join", "leave"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    int ui_priority = c.ui_before;
    WindowsPracticePriority priority({
        .join_multimedia_class = [&] {
          log.push_back("join");
          return c.task;
        },
        .leave_multimedia_class = [&](void* task) { log.push_back(task == c.task ? "leave" : "leave another"); },
        .ui_priority =
            [&](int& now) {
              now = ui_priority;
              return true;
            },
        .set_ui_priority =
            [&](int value) {
              ui_priority = value;
              log.push_back("ui " + std::to_string(value));
              return true;
            },
    });
    priority.raise();
    priority.restore();
    priority.restore();
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// Counts raises and restores, and notes what the practice had shown at each.
class FakePriority final : public PracticePriority {
 public:
  explicit FakePriority(const FakeWindow& window) : window_(window) {}
  void raise() override { log.push_back("raise after " + std::to_string(window_.shown.size())); }
  void restore() override { log.push_back("restore after " + std::to_string(window_.shown.size())); }
  std::vector<std::string> log;

 private:
  const FakeWindow& window_;
};

TEST(PracticePriority, TheRunnerHoldsItForTheQuestionsAndPutsItBackOnEveryWayOut) {
  struct Case {
    const char* name;
    const char* quests;
    std::function<void(RunnerRig&)> setup;
    std::vector<std::string> log;
  } cases[] = {
      {"the end", "2", [](RunnerRig&) {}, {"raise after 0", "restore after 6"}},
      {"no questions", "0", [](RunnerRig&) {}, {}},
      {"a bad input's warning", "x", [](RunnerRig&) {}, {}},
      {"closed mid-practice", "2",
       [](RunnerRig& rig) { rig.sleeper.on_sleep = [&rig](std::size_t n) { rig.sleeper.interrupted = n == 3; }; },
       {"raise after 0", "restore after 2"}},
      {"a pause it cannot use", "2",
       [](RunnerRig& rig) { rig.session.settings.set(keys::pause, std::string("soon")); },
       {"raise after 0", "restore after 3"}},
  };
  for (const auto& c : cases) {
    RunnerRig rig;
    FakePriority priority(rig.window);
    c.setup(rig);
    auto parts = rig.parts();
    parts.options.priority = &priority;
    PracticeRunner runner(rig.session, rig.window, parts);
    rig.window.questions = c.quests;
    rig.window.time = "100";
    rig.window.numbers_per_question = "2";
    rig.window.mode = 1;
    runner.run_practice();
    EXPECT_EQ(priority.log, c.log) << c.name;
  }
}

}  // namespace
}  // namespace sorvani

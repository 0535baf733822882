#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "priority/linux_priority.h"
#include "priority/windows_priority.h"
#include "runner_rig.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;
using namespace std::chrono_literals;

constexpr int worker = 101;
constexpr int ui = 100;
constexpr int refused = 1;  // EPERM

const char* policy_name(SchedulingClass policy) {
  switch (policy) {
    case SchedulingClass::other:
      return "other";
    case SchedulingClass::batch:
      return "batch";
    case SchedulingClass::idle:
      return "idle";
    case SchedulingClass::fifo:
      return "fifo";
    case SchedulingClass::round_robin:
      return "rr";
  }
  return "?";
}

std::string describe(int thread, const ThreadScheduling& s) {
  return std::to_string(thread) + " " + policy_name(s.policy) + " " + std::to_string(s.priority) + " nice " +
         std::to_string(s.nice);
}

// The scheduler of a machine a test describes: each thread's scheduling, and a log of every
// change it grants and every thread it is asked to watch.
struct FakeScheduler {
  int thread_now = ui;
  int bound = 0;
  std::vector<std::chrono::microseconds> bounds;
  int realtime_limit = 0;
  std::map<int, int> round_robin_answer{{worker, 0}, {ui, 0}};
  std::optional<RealtimeKitLimits> kit_limits = RealtimeKitLimits{.most_priority = 20, .longest_run = 200ms};
  int kit_limits_asked = 0;
  int kit_answer = 0;
  // RealtimeKit makes the thread real time even where its answer comes too late.
  bool kit_grants_late = false;
  int lowest_nice = 20;
  std::map<int, ThreadScheduling> threads{{worker, {.policy = SchedulingClass::other}}, {ui, {.policy = SchedulingClass::other}}};
  std::set<int> watched;
  std::vector<std::string> log;
  // What RealtimeKit is asked runs when the test says: at once, or when it is waited for.
  std::launch background = std::launch::async;

  void make_realtime(int thread, int priority) {
    threads[thread].policy = SchedulingClass::round_robin;
    threads[thread].priority = priority;
    threads[thread].reset_on_fork = true;
  }

  LinuxSchedulerCalls calls() {
    return {
        .current_thread = [this] { return thread_now; },
        .scheduling_of =
            [this](int thread, ThreadScheduling& s) {
              s = threads[thread];
              return 0;
            },
        .set_scheduling =
            [this](int thread, const ThreadScheduling& s) {
              threads[thread] = s;
              log.push_back("set " + describe(thread, s));
              return 0;
            },
        .bound_realtime_time =
            [this](std::chrono::microseconds longest) {
              bounds.push_back(longest);
              return bound;
            },
        .realtime_priority_limit = [this] { return realtime_limit; },
        .round_robin =
            [this](int thread, int priority) {
              if (round_robin_answer[thread] != 0) return round_robin_answer[thread];
              make_realtime(thread, priority);
              log.push_back("rr " + std::to_string(thread) + " " + std::to_string(priority));
              return 0;
            },
        .realtime_kit_limits =
            [this] {
              ++kit_limits_asked;
              return kit_limits;
            },
        .realtime_kit =
            [this](int thread, int priority) {
              log.push_back(std::string(watched.count(thread) ? "watched, " : "unwatched, ") + "kit " +
                            std::to_string(thread) + " " + std::to_string(priority));
              if (kit_answer == 0 || kit_grants_late) make_realtime(thread, priority);
              return kit_answer;
            },
        .watch_realtime = [this](int thread) { watched.insert(thread); },
        .forget_realtime = [this](int thread) { watched.erase(thread); },
        .set_nice =
            [this](int thread, int value) {
              threads[thread].nice = value;
              log.push_back("nice " + std::to_string(thread) + " " + std::to_string(value));
              return 0;
            },
        .lowest_nice = [this] { return lowest_nice; },
        .in_background = [this](std::function<void()> work) { return std::async(background, std::move(work)); },
    };
  }
};

TEST(PracticePriority, LinuxThreadsClimbAsFarAsTheSystemGrantsAndComeBackExactlyAsTheyWere) {
  const auto no_round_robin = [](FakeScheduler& s) { s.round_robin_answer = {{worker, refused}, {ui, refused}}; };
  struct Case {
    const char* name;
    std::function<void(FakeScheduler&)> machine;
    std::vector<std::string> log;
  } cases[] = {
      {"real time allowed (root, or RLIMIT_RTPRIO)", [](FakeScheduler&) {},
       {"rr 101 5", "rr 100 5", "set 101 other 0 nice 0", "set 100 other 0 nice 0"}},
      {"a real-time limit below the priority grants that much",
       [](FakeScheduler& s) { s.realtime_limit = 3; },
       {"rr 101 3", "rr 100 3", "set 101 other 0 nice 0", "set 100 other 0 nice 0"}},
      {"RealtimeKit where the user may not, asked with each thread watched first", no_round_robin,
       {"watched, kit 101 5", "watched, kit 100 5", "set 101 other 0 nice 0", "set 100 other 0 nice 0"}},
      {"RealtimeKit's own highest priority",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_limits->most_priority = 2;
       },
       {"watched, kit 101 2", "watched, kit 100 2", "set 101 other 0 nice 0", "set 100 other 0 nice 0"}},
      {"a lower nice value meanwhile, and where only RLIMIT_NICE allows, as far as it allows",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_answer = refused;
         s.lowest_nice = -5;
       },
       {"nice 101 -5", "nice 100 -5", "watched, kit 101 5", "watched, kit 100 5", "set 101 other 0 nice 0",
        "set 100 other 0 nice 0"}},
      {"no RealtimeKit on the bus: a nice value",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_limits.reset();
         s.lowest_nice = -20;
       },
       {"nice 101 -10", "nice 100 -10", "set 101 other 0 nice 0", "set 100 other 0 nice 0"}},
      {"granted in part: the worker real time, the UI thread a nice value",
       [](FakeScheduler& s) {
         s.round_robin_answer = {{worker, 0}, {ui, refused}};
         s.kit_answer = refused;
         s.lowest_nice = -20;
       },
       {"rr 101 5", "nice 100 -10", "watched, kit 100 5", "set 101 other 0 nice 0", "set 100 other 0 nice 0"}},
      {"no real time without its bound; a thread already nicer than asked stays",
       [](FakeScheduler& s) {
         s.bound = refused;
         s.lowest_nice = -20;
         s.threads[ui].nice = -15;
       },
       {"nice 101 -10", "set 101 other 0 nice 0"}},
      {"started SCHED_BATCH and SCHED_IDLE at nice 5: back to them",
       [](FakeScheduler& s) {
         s.threads[worker] = {.policy = SchedulingClass::batch, .nice = 5};
         s.threads[ui] = {.policy = SchedulingClass::idle, .nice = 5};
       },
       {"rr 101 5", "rr 100 5", "set 101 batch 0 nice 5", "set 100 idle 0 nice 5"}},
      {"started SCHED_FIFO 10: left as it is", [](FakeScheduler& s) { s.threads[worker] = {.policy = SchedulingClass::fifo, .priority = 10}; },
       {"rr 100 5", "set 100 other 0 nice 0"}},
      {"nothing granted",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_answer = refused;
       },
       {"watched, kit 101 5", "watched, kit 100 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScheduler scheduler;
    c.machine(scheduler);
    const auto before = scheduler.threads;
    LinuxPracticePriority priority(scheduler.calls());
    scheduler.thread_now = worker;
    priority.raise();
    priority.restore();
    EXPECT_EQ(scheduler.log, c.log);
    EXPECT_EQ(scheduler.threads, before) << "each thread back exactly as it was";
    EXPECT_TRUE(scheduler.watched.empty());
    // Restoring twice puts back nothing more.
    priority.restore();
    EXPECT_EQ(scheduler.log, c.log);
  }
}

// RealtimeKit on the system bus is asked in the background: the practice starts at once, and
// only its end waits for the answer.
TEST(PracticePriority, RealtimeKitIsAskedInTheBackgroundAndItsLimitsOnceARun) {
  FakeScheduler scheduler;
  scheduler.round_robin_answer = {{worker, refused}, {ui, refused}};
  scheduler.kit_limits->longest_run = 50ms;
  scheduler.background = std::launch::deferred;
  LinuxPracticePriority priority(scheduler.calls());
  scheduler.thread_now = worker;
  priority.raise();
  EXPECT_TRUE(scheduler.log.empty()) << "nothing asked of the bus before the first question";
  priority.restore();
  EXPECT_EQ(scheduler.log, (std::vector<std::string>{"watched, kit 101 5", "watched, kit 100 5",
                                                     "set 101 other 0 nice 0", "set 100 other 0 nice 0"}));
  EXPECT_EQ(scheduler.bounds, (std::vector<std::chrono::microseconds>{200ms, 50ms})) << "within RealtimeKit's bound";
  priority.raise();
  priority.restore();
  EXPECT_EQ(scheduler.kit_limits_asked, 1);
}

// RealtimeKit that answers after the wait may have made the thread real time all the same: it is
// put back to its class at once, stays watched for the step down, and the practice's end puts it
// back as it was.
TEST(PracticePriority, ALateRealtimeKitLeavesNoThreadRealTimeUnwatched) {
  FakeScheduler scheduler;
  scheduler.round_robin_answer = {{worker, refused}, {ui, refused}};
  scheduler.kit_answer = ETIMEDOUT;
  scheduler.kit_grants_late = true;
  const auto before = scheduler.threads;
  LinuxPracticePriority priority(scheduler.calls());
  scheduler.thread_now = worker;
  priority.raise();
  priority.restore();
  EXPECT_EQ(scheduler.log, (std::vector<std::string>{"watched, kit 101 5", "set 101 other 0 nice 0",
                                                     "watched, kit 100 5", "set 100 other 0 nice 0",
                                                     "set 101 other 0 nice 0", "set 100 other 0 nice 0"}));
  EXPECT_EQ(scheduler.threads, before);
  EXPECT_EQ(scheduler.watched, (std::set<int>{worker, ui})) << "a grant that comes later is still stepped down";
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

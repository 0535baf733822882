#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "priority/linux_priority.h"
#include "priority/windows_priority.h"
#include "runner_rig.h"

namespace sorvani {
namespace {

using namespace sorvani::testing;
using namespace std::chrono_literals;

// Both ids also open or end up in the log lines, and the expected logs name 101 before 100 at each
// step: the tests pin the worker as the thread that goes first.
constexpr int worker = 101;
constexpr int ui = 100;
constexpr int refused = 1;  // EPERM

// Short names for the log. The switch has no default, so a compiler that warns about unhandled
// enumerators can point here when one is added; a value outside the enumeration gives "?".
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
    case SchedulingClass::deadline:
      return "deadline";
  }
  return "?";
}

// An untouched worker reads "101 other 0 nice 0". The reset_on_fork flag is left out of the text,
// so a log alone cannot show whether it was put back; tests compare the threads themselves as
// well.
std::string describe(int thread, const ThreadScheduling& s) {
  return std::to_string(thread) + " " + policy_name(s.policy) + " " + std::to_string(s.priority) + " nice " +
         std::to_string(s.nice);
}

// The fake takes the smaller of two limits with std::min, so this value has to compare above any
// real bound: the smaller of unlimited and 200,000 must come out as 200,000.
constexpr ResourceLimit unlimited{};

// The scheduler of a machine a test describes: each thread's scheduling, the process's limits,
// and a log of every change it grants and every thread it is asked to watch. RealtimeKit answers
// at once, or, where the test holds it, only once the test lets it: its round of asking then runs
// on a thread of its own, as on the system bus.
struct FakeScheduler {
  int thread_now = ui;
  RealtimeLimits limits{.run_time = unlimited, .priority = {0, 0}};
  // Root, or CAP_SYS_RESOURCE: may raise a hard limit again.
  bool privileged = true;
  int limits_refused = 0;
  std::vector<RealtimeLimits> limits_set;
  // Whether the limits last set hold the program's bound, with its step down.
  bool bound_held = false;
  std::map<int, int> round_robin_answer{{worker, 0}, {ui, 0}};
  std::optional<RealtimeKitLimits> kit_limits = RealtimeKitLimits{.most_priority = 20, .longest_run = 200ms};
  int kit_limits_asked = 0;
  int kit_answer = 0;
  int kit_asked = 0;
  int kit_nice_answer = 0;
  // Set this before raise: it decides both whether the round gets a thread of its own and whether
  // a question waits at the gate.
  bool kit_held = false;
  // At 20 there is nothing to gain over nice 0, so no "nice" line is expected. At -5 the threads
  // get -5, and at -20 they get -10, the value the practice asks for.
  int lowest_nice = 20;
  std::map<int, ThreadScheduling> threads{{worker, {.policy = SchedulingClass::other}},
                                          {ui, {.policy = SchedulingClass::other}}};
  std::set<int> watched;
  int watch_refused = 0;
  std::vector<std::string> log;

  // A held round must be let go before it is joined, or the join would sit out the gate's ten
  // seconds; a std::thread destroyed while still joinable would end the program.
  ~FakeScheduler() {
    release_kit();
    for (std::thread& round : rounds) round.join();
  }

  // Lets a held RealtimeKit answer every question asked, and waits until it has.
  void release_kit() {
    {
      const std::lock_guard guard(kit_gate_lock);
      // Stays true from here on. A later round still runs on its own thread but passes the gate at
      // once, and calling this again then only waits for it.
      kit_released = true;
    }
    kit_gate.notify_all();
    // Once joined, no round is touching the fields any more, so the test may read them without the
    // lock.
    for (std::thread& round : rounds) round.join();
    rounds.clear();
  }

  // Waits until RealtimeKit has been asked `calls` questions in all, answered or not.
  void wait_for_kit_questions(int calls) {
    // The count runs from the fake's creation, not from the last call. A timeout returns like a
    // success, so it shows only in the expectations that follow.
    std::unique_lock gate(kit_gate_lock);
    kit_gate.wait_for(gate, 10s, [&] { return kit_questions >= calls; });
  }

  // A worker thread that has ended: the system forgets its watch, and its id names nothing.
  void end_thread(int thread) {
    // With the entry gone, scheduling_of and set_scheduling answer ESRCH for this id, and a grant
    // that comes later finds no thread to make real time.
    const std::lock_guard guard(lock);
    watched.erase(thread);
    threads.erase(thread);
  }

  LinuxSchedulerCalls calls() {
    return {
        .current_thread = [this] { return thread_now; },
        .scheduling_of =
            [this](int thread, ThreadScheduling& s) {
              const std::lock_guard guard(lock);
              if (!threads.count(thread)) return ESRCH;
              s = threads[thread];
              return 0;
            },
        .set_scheduling =
            [this](int thread, const ThreadScheduling& s) {
              const std::lock_guard guard(lock);
              if (!threads.count(thread)) return ESRCH;
              threads[thread] = s;
              log.push_back("set " + describe(thread, s));
              return 0;
            },
        .realtime_limits =
            [this](RealtimeLimits& now) {
              now = limits;
              return 0;
            },
        .set_realtime_limits =
            [this](const RealtimeLimits& wanted, RealtimeBound bound) {
              const std::lock_guard guard(lock);
              if (limits_refused) return limits_refused;
              // As the kernel: never a soft limit above the hard one.
              if (wanted.run_time.soft > wanted.run_time.hard || wanted.priority.soft > wanted.priority.hard) {
                return EINVAL;
              }
              bound_held = bound == RealtimeBound::held;
              const std::uint64_t hard =
                  privileged ? wanted.run_time.hard : std::min(wanted.run_time.hard, limits.run_time.hard);
              limits = wanted;
              limits.run_time = {.soft = std::min(wanted.run_time.soft, hard), .hard = hard};
              limits_set.push_back(limits);
              return 0;
            },
        .round_robin =
            [this](int thread, int priority) {
              const std::lock_guard guard(lock);
              if (round_robin_answer[thread] != 0) return round_robin_answer[thread];
              make_realtime(thread, priority);
              log.push_back("rr " + std::to_string(thread) + " " + std::to_string(priority));
              return 0;
            },
        .realtime_kit_limits =
            [this] {
              const std::lock_guard guard(lock);
              ++kit_limits_asked;
              return kit_limits;
            },
        .realtime_kit =
            [this](int thread, int priority) {
              pass_kit_gate();
              const std::lock_guard guard(lock);
              ++kit_asked;
              log.push_back(std::string(watched.count(thread) ? "watched, " : "unwatched, ") + "kit " +
                            std::to_string(thread) + " " + std::to_string(priority));
              if (kit_answer == 0 && threads.count(thread)) make_realtime(thread, priority);
              return kit_answer;
            },
        .realtime_kit_nice =
            [this](int thread, int value) {
              pass_kit_gate();
              const std::lock_guard guard(lock);
              log.push_back("kit nice " + std::to_string(thread) + " " + std::to_string(value));
              if (kit_nice_answer == 0 && threads.count(thread)) threads[thread].nice = value;
              return kit_nice_answer;
            },
        .watch_realtime =
            [this](int thread) {
              const std::lock_guard guard(lock);
              if (!watched.count(thread) && watched.size() == 2) {
                ++watch_refused;
                return false;
              }
              watched.insert(thread);
              return true;
            },
        .forget_realtime =
            [this](int thread) {
              const std::lock_guard guard(lock);
              watched.erase(thread);
            },
        .set_nice =
            [this](int thread, int value) {
              const std::lock_guard guard(lock);
              threads[thread].nice = value;
              log.push_back("nice " + std::to_string(thread) + " " + std::to_string(value));
              return 0;
            },
        .lowest_nice = [this] { return lowest_nice; },
        .in_background =
            [this](std::function<void()> work) {
              if (kit_held) {
                rounds.emplace_back(std::move(work));
              } else {
                work();
              }
            },
    };
  }

 private:
  // Counts a question, and holds it where the test holds RealtimeKit, until it lets it answer.
  void pass_kit_gate() {
    std::unique_lock gate(kit_gate_lock);
    ++kit_questions;
    kit_gate.notify_all();
    // A test that never lets it go ends red, not stuck.
    if (kit_held) kit_gate.wait_for(gate, 10s, [this] { return kit_released; });
  }
  void make_realtime(int thread, int priority) {
    threads[thread].policy = SchedulingClass::round_robin;
    threads[thread].priority = priority;
    threads[thread].reset_on_fork = true;
  }

  std::recursive_mutex lock;
  std::mutex kit_gate_lock;
  std::condition_variable kit_gate;
  bool kit_released = false;
  int kit_questions = 0;
  std::vector<std::thread> rounds;
};

TEST(PracticePriority, LinuxThreadsClimbAsFarAsTheSystemGrantsAndComeBackExactlyAsTheyWere) {
  const auto no_round_robin = [](FakeScheduler& s) { s.round_robin_answer = {{worker, refused}, {ui, refused}}; };
  struct Case {
    const char* name;
    std::function<void(FakeScheduler&)> machine;
    std::vector<std::string> log;
    bool bounded;  // the limits changed while the practice ran
  } cases[] = {
      {"real time allowed (root, or RLIMIT_RTPRIO)",
       [](FakeScheduler&) {},
       {"rr 101 5", "rr 100 5", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       true},
      {"a real-time limit below the priority grants that much",
       [](FakeScheduler& s) {
         s.limits.priority = {3, 3};
       },
       {"rr 101 3", "rr 100 3", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       true},
      {"RealtimeKit where the user may not, asked with each thread watched first",
       no_round_robin,
       {"watched, kit 101 5", "watched, kit 100 5", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       true},
      {"RealtimeKit's own highest priority",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_limits->most_priority = 2;
       },
       {"watched, kit 101 2", "watched, kit 100 2", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       true},
      {"a lower nice value meanwhile, and where only RLIMIT_NICE allows, as far as it allows",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_answer = refused;
         s.lowest_nice = -5;
       },
       {"nice 101 -5", "nice 100 -5", "watched, kit 101 5", "watched, kit 100 5", "set 101 other 0 nice 0",
        "set 100 other 0 nice 0"},
       true},
      {"no RealtimeKit on the bus: a nice value",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_limits.reset();
         s.lowest_nice = -20;
       },
       {"nice 101 -10", "nice 100 -10", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       true},
      {"granted in part: the worker real time, the UI thread a nice value",
       [](FakeScheduler& s) {
         s.round_robin_answer = {{worker, 0}, {ui, refused}};
         s.kit_answer = refused;
         s.lowest_nice = -20;
       },
       {"rr 101 5", "nice 100 -10", "watched, kit 100 5", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       true},
      {"no real time without its bound; a thread already nicer than asked stays",
       [](FakeScheduler& s) {
         s.limits_refused = refused;
         s.lowest_nice = -20;
         s.threads[ui].nice = -15;
       },
       {"nice 101 -10", "set 101 other 0 nice 0"},
       false},
      {"started SCHED_BATCH and SCHED_IDLE at nice 5: back to them",
       [](FakeScheduler& s) {
         s.threads[worker] = {.policy = SchedulingClass::batch, .nice = 5};
         s.threads[ui] = {.policy = SchedulingClass::idle, .nice = 5};
       },
       {"rr 101 5", "rr 100 5", "set 101 batch 0 nice 5", "set 100 idle 0 nice 5"},
       true},
      // The bound would hold for the user's own real-time thread too: no limit is touched.
      {"started SCHED_FIFO 10 (chrt -f 10): left as it is, and nothing made real time",
       [](FakeScheduler& s) {
         s.threads[worker] = {.policy = SchedulingClass::fifo, .priority = 10};
         s.lowest_nice = -20;
       },
       {"nice 100 -10", "set 100 other 0 nice 0"},
       false},
      {"started SCHED_DEADLINE: the same",
       [](FakeScheduler& s) { s.threads[ui] = {.policy = SchedulingClass::deadline, .reset_on_fork = true}; },
       {},
       false},
      // A parent's hard RLIMIT_RTTIME so low that the kernel would kill a real-time thread before
      // the soft limit could warn it: no real time, directly or from RealtimeKit, and no bound.
      {"a parent's hard limit of 0 ms: a nice value only",
       [](FakeScheduler& s) {
         s.limits.run_time = {0, 0};
         s.lowest_nice = -20;
       },
       {"nice 101 -10", "nice 100 -10", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       false},
      {"a parent's hard limit of 8 ms, an ordinary user: RealtimeKit's nice value",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.limits.run_time = {8'000, 8'000};
         s.lowest_nice = 0;
         s.kit_limits->least_nice = -15;
       },
       {"kit nice 101 -10", "kit nice 100 -10", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       false},
      {"a parent's hard limit of 12 ms: the same",
       [&](FakeScheduler& s) {
         s.limits.run_time = {6'000, 12'000};
         s.lowest_nice = 0;
         s.kit_limits->least_nice = -15;
       },
       {"kit nice 101 -10", "kit nice 100 -10", "set 101 other 0 nice 0", "set 100 other 0 nice 0"},
       false},
      {"RealtimeKit refuses real time: its nice value, no lower than its least",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_answer = refused;
         s.lowest_nice = 0;
         s.kit_limits->least_nice = -5;
       },
       {"watched, kit 101 5", "watched, kit 100 5", "kit nice 101 -5", "kit nice 100 -5", "set 101 other 0 nice 0",
        "set 100 other 0 nice 0"},
       true},
      {"RealtimeKit refuses both: the nice value as it was",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_answer = refused;
         s.kit_nice_answer = refused;
         s.lowest_nice = 0;
         s.kit_limits->least_nice = -15;
       },
       {"watched, kit 101 5", "watched, kit 100 5", "kit nice 101 -10", "kit nice 100 -10"},
       true},
      {"nothing granted: the limits back at once",
       [&](FakeScheduler& s) {
         no_round_robin(s);
         s.kit_answer = refused;
       },
       {"watched, kit 101 5", "watched, kit 100 5"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScheduler scheduler;
    c.machine(scheduler);
    const auto before = scheduler.threads;
    const RealtimeLimits limits_before = scheduler.limits;
    LinuxPracticePriority priority(scheduler.calls());
    scheduler.thread_now = worker;
    priority.raise();
    priority.restore();
    EXPECT_EQ(scheduler.log, c.log);
    EXPECT_EQ(scheduler.threads, before) << "each thread back exactly as it was";
    EXPECT_TRUE(scheduler.watched.empty());
    EXPECT_EQ(scheduler.limits, limits_before) << "the limits as they were";
    EXPECT_EQ(!scheduler.limits_set.empty(), c.bounded);
    // Restoring twice puts back nothing more.
    priority.restore();
    EXPECT_EQ(scheduler.log, c.log);
  }
}

// The bound on real-time time during a practice, and the limits after it: the soft limit always
// as it was (or at the hard one, where the kernel left it above), the hard limit untouched where
// the thread is made real time directly, and lowered for RealtimeKit only, then as it was where
// the process may raise it again.
TEST(PracticePriority, TheRealTimeBoundIsHandedBackExactlyWhereThePlatformAllows) {
  struct Case {
    const char* name;
    ResourceLimit found;
    bool privileged;
    bool direct;  // round robin allowed; else RealtimeKit is asked
    ResourceLimit during;
    ResourceLimit after;
  } cases[] = {
      {"none, directly", unlimited, false, true, {100'000, unlimited.hard}, unlimited},
      {"none, from RealtimeKit, as root", unlimited, true, false, {100'000, 200'000}, unlimited},
      {"none, from RealtimeKit, as an ordinary user: the hard limit stays", unlimited, false, false,
       {100'000, 200'000}, {200'000, 200'000}},
      {"the user's own, lower", {50'000, 150'000}, false, true, {50'000, 150'000}, {50'000, 150'000}},
      {"the user's own hard limit: stepped down at half of it", {90'000, 120'000}, false, true, {60'000, 120'000},
       {90'000, 120'000}},
      {"soft above hard, as a parent's SIGXCPU leaves them", {1'050'000, 300'000}, false, true, {100'000, 300'000},
       {300'000, 300'000}},
      {"soft above hard, from RealtimeKit", {1'050'000, 300'000}, false, false, {100'000, 200'000},
       {200'000, 200'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScheduler scheduler;
    scheduler.limits.run_time = c.found;
    scheduler.privileged = c.privileged;
    if (!c.direct) scheduler.round_robin_answer = {{worker, refused}, {ui, refused}};
    LinuxPracticePriority priority(scheduler.calls());
    scheduler.thread_now = worker;
    priority.raise();
    EXPECT_EQ(scheduler.limits.run_time, c.during);
    EXPECT_TRUE(scheduler.bound_held);
    priority.restore();
    EXPECT_EQ(scheduler.limits.run_time, c.after);
    EXPECT_EQ(scheduler.limits.priority, (ResourceLimit{0, 0}));
    EXPECT_FALSE(scheduler.bound_held) << "a SIGXCPU takes its default action again";
  }
}

// RealtimeKit whose limits make no sense is not asked: a hard limit of a millisecond would end
// the program in an ordinary paint.
TEST(PracticePriority, RealtimeKitWithOddLimitsIsNotAsked) {
  // The first four fail on the run time, up to one microsecond short of 50 ms; the last two fail
  // on the priority, as Linux real-time priorities run from 1 to 99.
  const RealtimeKitLimits odd[] = {{20, 0us}, {20, 1us}, {20, 3000us}, {20, 49'999us}, {0, 200ms}, {100, 200ms}};
  for (const RealtimeKitLimits& limits : odd) {
    SCOPED_TRACE(std::to_string(limits.most_priority) + " " + std::to_string(limits.longest_run.count()));
    FakeScheduler scheduler;
    scheduler.round_robin_answer = {{worker, refused}, {ui, refused}};
    scheduler.kit_limits = limits;
    const RealtimeLimits limits_before = scheduler.limits;
    CapturedLog said;
    LinuxPracticePriority priority(scheduler.calls());
    scheduler.thread_now = worker;
    // Two practices, so that the single line expected in the log below shows the second one does
    // not repeat it.
    for (int practice = 0; practice < 2; ++practice) {
      priority.raise();
      priority.restore();
    }
    EXPECT_EQ(scheduler.kit_asked, 0);
    EXPECT_TRUE(scheduler.log.empty());
    EXPECT_EQ(scheduler.limits, limits_before);
    const std::string text = said.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "said once: " << text;
  }
}

// RealtimeKit on the system bus is asked in the background: the practice starts at once. Its
// limits are asked once it has answered; one that has not yet started is asked again.
TEST(PracticePriority, RealtimeKitIsAskedInTheBackgroundAndItsLimitsOnceItAnswers) {
  FakeScheduler scheduler;
  scheduler.round_robin_answer = {{worker, refused}, {ui, refused}};
  scheduler.kit_limits.reset();
  LinuxPracticePriority priority(scheduler.calls());
  scheduler.thread_now = worker;
  priority.raise();
  priority.restore();
  EXPECT_EQ(scheduler.kit_asked, 0) << "not there yet";

  // The limits can be read now, so this raise must ask again: a missing answer may not be
  // remembered.
  scheduler.kit_limits = RealtimeKitLimits{.most_priority = 20, .longest_run = 80ms};
  scheduler.kit_held = true;
  priority.raise();
  EXPECT_TRUE(scheduler.log.empty()) << "nothing waited for before the first question";
  scheduler.release_kit();
  // The hard limit is RealtimeKit's 80 ms in microseconds and the soft one half of it, in place of
  // the usual 100,000 and 200,000.
  EXPECT_EQ(scheduler.limits.run_time, (ResourceLimit{40'000, 80'000})) << "within RealtimeKit's bound";
  priority.restore();
  priority.raise();
  // The gate is already open; this call is here to join the second round before the counts are
  // read.
  scheduler.release_kit();
  priority.restore();
  // Once for the practice without an answer and once for the next; the third uses what was learnt.
  // The four questions below are two threads in each of two practices.
  EXPECT_EQ(scheduler.kit_limits_asked, 2);
  EXPECT_EQ(scheduler.kit_asked, 4);
}

// RealtimeKit answers after the practice has ended, granting real time all the same: the grant is
// undone when it comes, the thread watched until then, and the limits are put back only then. A
// question whose turn comes after the practice is not asked.
TEST(PracticePriority, AGrantAfterThePracticeIsUndoneWhenItComes) {
  FakeScheduler scheduler;
  scheduler.round_robin_answer = {{worker, refused}, {ui, refused}};
  scheduler.kit_held = true;
  const auto before = scheduler.threads;
  const RealtimeLimits limits_before = scheduler.limits;
  LinuxPracticePriority priority(scheduler.calls());
  scheduler.thread_now = worker;
  priority.raise();
  // Restoring before the worker's question has been put would cancel it, and there would be no
  // late grant to undo.
  scheduler.wait_for_kit_questions(1);
  priority.restore();
  EXPECT_EQ(scheduler.limits.run_time, (ResourceLimit{100'000, 200'000})) << "bounded while an answer may come";
  scheduler.release_kit();
  EXPECT_EQ(scheduler.log, (std::vector<std::string>{"watched, kit 101 5", "set 101 other 0 nice 0"}))
      << "the UI thread's turn, after the worker's answer, came after the practice: not asked";
  EXPECT_EQ(scheduler.threads, before);
  EXPECT_TRUE(scheduler.watched.empty());
  EXPECT_EQ(scheduler.limits, limits_before);
}

// Under a hard limit that cannot guard real time, an ordinary user's threads get RealtimeKit's
// nice value; one that comes after the practice has ended is put back when it comes, and a
// question whose turn comes after the practice is not asked.
TEST(PracticePriority, ANiceValueGrantedAfterThePracticeIsPutBackWhenItComes) {
  FakeScheduler scheduler;
  scheduler.limits.run_time = {8'000, 8'000};
  scheduler.lowest_nice = 0;
  scheduler.kit_limits->least_nice = -15;
  scheduler.kit_held = true;
  const auto before = scheduler.threads;
  LinuxPracticePriority priority(scheduler.calls());
  scheduler.thread_now = worker;
  priority.raise();
  scheduler.wait_for_kit_questions(1);
  priority.restore();
  scheduler.release_kit();
  EXPECT_EQ(scheduler.log, (std::vector<std::string>{"kit nice 101 -10", "nice 101 0"}));
  EXPECT_EQ(scheduler.threads, before);
  EXPECT_TRUE(scheduler.limits_set.empty()) << "no bound, and no real time";
}

// Fifty short practices, each on a worker of its own that ends with it, each answered only after
// its end: every one is asked with both threads watched, and in the end nothing is left real time.
TEST(PracticePriority, LateGrantsNeverRunOutOfWatchSlots) {
  // Each round blocks on its first question, so up to fifty threads wait at the gate together. A
  // watch kept for each finished worker would use up the two slots by the second practice; the UI
  // thread keeps its one slot throughout.
  FakeScheduler scheduler;
  scheduler.round_robin_answer = {{ui, refused}};
  scheduler.kit_held = true;
  const ThreadScheduling ui_before = scheduler.threads[ui];
  LinuxPracticePriority priority(scheduler.calls());
  for (int practice = 0; practice < 50; ++practice) {
    const int thread = 1000 + practice;
    scheduler.threads[thread] = {};
    scheduler.round_robin_answer[thread] = refused;
    scheduler.thread_now = thread;
    priority.raise();
    // One more question per practice, since a held round does not get past its worker.
    scheduler.wait_for_kit_questions(practice + 1);
    priority.restore();
    // Frees the worker's slot and makes its later grant one for a thread that no longer exists.
    scheduler.end_thread(thread);
  }
  scheduler.release_kit();
  EXPECT_EQ(scheduler.watch_refused, 0);
  EXPECT_EQ(scheduler.kit_asked, 50) << "each worker asked for; the UI thread's turn came after each practice";
  EXPECT_EQ(scheduler.threads[ui], ui_before);
  EXPECT_TRUE(scheduler.watched.empty());
  EXPECT_EQ(scheduler.limits.run_time, unlimited);
}

// The worker joins the class and leaves it with the handle it was given; without a handle there is
// nothing to leave. The UI thread goes to 2 unless it is higher already, and then is not touched
// on the way back either.
TEST(PracticePriority, WindowsWorkerJoinsTheMultimediaClassAndTheUiThreadRisesWithinItsClass) {
  struct Case {
    const char* name;
    // Compared, never dereferenced, so an arbitrary address serves as the handle.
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
        .join_multimedia_class =
            [&] {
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
    // A second restore must add no line: leaving twice or setting the UI thread again would show
    // in the log.
    priority.restore();
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// Counts raises and restores, and notes what the practice had shown at each.
class FakePriority final : public PracticePriority {
 public:
  // Keeps a reference, so the window has to outlive this object.
  explicit FakePriority(const FakeWindow& window) : window_(window) {}
  void raise() override { log.push_back("raise after " + std::to_string(window_.shown.size())); }
  void restore() override { log.push_back("restore after " + std::to_string(window_.shown.size())); }
  std::vector<std::string> log;

 private:
  const FakeWindow& window_;
};

TEST(PracticePriority, TheRunnerHoldsItForTheQuestionsAndPutsItBackOnEveryWayOut) {
  // Two questions of two numbers and a prompt change the display six times. Closing at the third
  // sleep comes after two numbers and before the prompt; an unusable pause is met only after the
  // first prompt, at three. A start with nothing to ask raises nothing.
  struct Case {
    const char* name;
    const char* quests;
    std::function<void(RunnerRig&)> setup;
    std::vector<std::string> log;
  } cases[] = {
      {"the end", "2", [](RunnerRig&) {}, {"raise after 0", "restore after 6"}},
      {"no questions", "0", [](RunnerRig&) {}, {}},
      {"a bad input's warning", "x", [](RunnerRig&) {}, {}},
      {"closed mid-practice",
       "2",
       [](RunnerRig& rig) { rig.sleeper.on_sleep = [&rig](std::size_t n) { rig.sleeper.interrupted = n == 3; }; },
       {"raise after 0", "restore after 2"}},
      {"a pause it cannot use",
       "2",
       [](RunnerRig& rig) { rig.session.settings.set(keys::pause, std::string("soon")); },
       {"raise after 0", "restore after 3"}},
  };
  for (const auto& c : cases) {
    RunnerRig rig;
    FakePriority priority(rig.window);
    // Runs before the runner is built, so the settings and the sleeper are in place when it
    // starts.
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

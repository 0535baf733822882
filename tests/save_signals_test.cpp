// SIGTERM, SIGINT and SIGHUP around the steps of a save that must not be cut: deferred for the step,
// but never for longer than the bound, and never lost. Each case runs in a child process, which
// the signal ends.
#include "settings/save_signals.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <thread>

#include "child_process.h"

namespace sorvani {
namespace {

using namespace std::chrono_literals;
using testing::ChildEnd;
using testing::run_in_child;

// Far longer than any of these children takes, and than the bound.
constexpr auto deadline = 10s;

TEST(SaveSignals, ASignalDuringAStepActsOnceTheStepIsDone) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    int step_done[2];
    ASSERT_EQ(pipe(step_done), 0);
    const ChildEnd end = run_in_child(
        [&] {
          {
            const SignalsDeferredForStep deferred;
            kill(getpid(), signal_number);
            (void)!write(step_done[1], "done", 4);
          }
          // The signal acts as the step ends, or a moment later on the thread whose handler took
          // it; a signal lost would leave the child here until the deadline.
          for (;;) pause();
        },
        deadline);
    close(step_done[1]);
    char said[4] = {};
    EXPECT_EQ(read(step_done[0], said, sizeof said), 4) << "the step finished first";
    close(step_done[0]);
    EXPECT_EQ(end.signal, signal_number);
  }
}

TEST(SaveSignals, OutsideAStepASignalActsAtOnceAndAnIgnoredOneStaysIgnored) {
  const ChildEnd at_once = run_in_child(
      [] {
        { const SignalsDeferredForStep deferred; }
        kill(getpid(), SIGTERM);
        _exit(3);
      },
      deadline);
  EXPECT_EQ(at_once.signal, SIGTERM);
  const ChildEnd ignored = run_in_child(
      [] {
        signal(SIGHUP, SIG_IGN);
        const SignalsDeferredForStep deferred;
        kill(getpid(), SIGHUP);
      },
      deadline);
  EXPECT_EQ(ignored.exit_code, 0) << "as nohup asked";
}

// A step that never ends (a stalled file system) is cut once a signal has waited its bound: the
// program stays killable. The step runs on a thread of its own, as a save runs beside the UI.
TEST(SaveSignals, AStepThatNeverEndsIsCutOnceTheSignalHasWaitedItsBound) {
  int never[2];
  ASSERT_EQ(pipe(never), 0);
  int step_started[2];
  ASSERT_EQ(pipe(step_started), 0);
  std::chrono::steady_clock::time_point signalled;
  const ChildEnd end = run_in_child(
      [&] {
        std::thread step([&] {
          const SignalsDeferredForStep deferred;
          (void)!write(step_started[1], "s", 1);
          char nothing;
          (void)!read(never[0], &nothing, 1);
        });
        step.join();
      },
      deadline,
      [&](pid_t child) {
        char started;
        ASSERT_EQ(read(step_started[0], &started, 1), 1);
        signalled = std::chrono::steady_clock::now();
        kill(child, SIGTERM);
      });
  EXPECT_FALSE(end.stuck);
  EXPECT_EQ(end.signal, SIGTERM);
  const auto waited = std::chrono::steady_clock::now() - signalled;
  EXPECT_GE(waited, longest_deferred_signal - 100ms) << "deferred for the step";
  EXPECT_LT(waited, longest_deferred_signal + 1s) << "but no longer than the bound";
  for (const int descriptor : {never[0], never[1], step_started[0], step_started[1]}) close(descriptor);
}

// A storm of signals does not put the end off: the bound runs from the first. The child sends
// them to itself, a third of a second apart, for longer than the bound.
TEST(SaveSignals, LaterSignalsDoNotPutTheEndOff) {
  int never[2];
  ASSERT_EQ(pipe(never), 0);
  const ChildEnd end = run_in_child(
      [&] {
        std::thread step([&] {
          const SignalsDeferredForStep deferred;
          std::thread([] {
            for (int sent = 0; sent < 12; ++sent) {
              kill(getpid(), SIGTERM);
              std::this_thread::sleep_for(300ms);
            }
          }).detach();
          char nothing;
          (void)!read(never[0], &nothing, 1);
        });
        step.join();
      },
      deadline);
  EXPECT_EQ(end.signal, SIGTERM);
  EXPECT_LT(end.took, longest_deferred_signal + 1s) << "within the bound of the first signal";
  close(never[0]);
  close(never[1]);
}

// The bound needs no alarm: one that someone else set, with a handler of its own, still comes.
TEST(SaveSignals, AnAlarmOfSomeoneElsesStillComes) {
  const ChildEnd end = run_in_child(
      [] {
        signal(SIGALRM, [](int) { _exit(7); });
        const itimerval soon{.it_interval = {}, .it_value = {.tv_sec = 0, .tv_usec = 50'000}};
        setitimer(ITIMER_REAL, &soon, nullptr);
        { const SignalsDeferredForStep deferred; }
        for (;;) pause();
      },
      deadline);
  EXPECT_EQ(end.exit_code, 7);
}

}  // namespace
}  // namespace sorvani

#include <signal.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <mutex>

#include "settings/save_signals.h"

namespace sorvani {

namespace {

constexpr int held_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the signal handlers, which may touch nothing but lock-free atomics.
std::atomic<int> steps_under_way{0};
std::atomic<int> pending_signal{0};

// Acts as the signal would have without the handler: ends the program.
void act_on(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Acts on the signal that waits, if nobody has yet. The one who takes it acts, so that a signal
// recorded while the last step ends is never lost between the two.
void act_on_pending() {
  if (const int signal_number = pending_signal.exchange(0)) act_on(signal_number);
}

void on_held_signal(int signal_number) {
  // Recorded first, and only then is it decided who acts.
  pending_signal.store(signal_number);
  if (steps_under_way.load() == 0) {
    act_on_pending();
    return;
  }
  // The step gets its time, and no more.
  alarm(static_cast<unsigned>(longest_held_signal.count()));
}

void on_waited_too_long(int) { act_on_pending(); }

// The handlers stand only while a step is under way: outside, the signals keep their default
// action, which the kernel carries out even on a thread stuck in a stalled file system, where a
// handler would never get to run.
std::mutex installing;
bool installed[std::size(held_signals)] = {};

void install(int signal_number, void (*handler)(int), bool& done) {
  struct sigaction current {};
  // One set to be ignored, or handled by someone else, is left so.
  if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction held {};
  held.sa_handler = handler;
  sigemptyset(&held.sa_mask);
  held.sa_flags = SA_RESTART;
  done = sigaction(signal_number, &held, nullptr) == 0;
}

void uninstall(int signal_number, bool& done) {
  if (!done) return;
  ::signal(signal_number, SIG_DFL);
  done = false;
}

bool alarm_installed = false;

}  // namespace

SignalsHeldForStep::SignalsHeldForStep() {
  const std::lock_guard lock(installing);
  if (steps_under_way++ > 0) return;
  install(SIGALRM, on_waited_too_long, alarm_installed);
  for (std::size_t i = 0; i < std::size(held_signals); ++i) install(held_signals[i], on_held_signal, installed[i]);
}

SignalsHeldForStep::~SignalsHeldForStep() {
  {
    const std::lock_guard lock(installing);
    Q_ASSERT(steps_under_way > 0);
    if (--steps_under_way > 0) return;
    alarm(0);
    for (std::size_t i = 0; i < std::size(held_signals); ++i) uninstall(held_signals[i], installed[i]);
    uninstall(SIGALRM, alarm_installed);
  }
  act_on_pending();
}

}  // namespace sorvani

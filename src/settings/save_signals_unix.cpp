#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "settings/save_signals.h"

namespace sorvani {

namespace {

constexpr int deferred_signals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t deferred_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : deferred_signals) sigaddset(&set, signal_number);
  return set;
}

// Shared with the signal handler, which may touch nothing but lock-free atomics and a semaphore.
std::atomic<int> steps_under_way{0};
std::atomic<int> pending_signal{0};
std::atomic<bool> bound_running{false};
sem_t bound_started;

// Acts as the signal would have without the handler: ends the program.
void act_on(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Set once a thread has taken the signal to act on it: the program is ending.
std::atomic<bool> ending{false};

// Acts on the signal that waits, if nobody has yet. The one who takes it acts, so that a signal
// recorded while the last step ends is never lost between the two; one that finds another thread
// acting waits to end with the program (a handler's own signal acts only once the handler
// returns), rather than run on meanwhile.
void act_on_pending() {
  if (const int signal_number = pending_signal.exchange(0)) {
    ending = true;
    act_on(signal_number);
  } else if (ending.load()) {
    for (;;) pause();
  }
}

void on_deferred_signal(int signal_number) {
  // Recorded first, and only then is it decided who acts.
  pending_signal.store(signal_number);
  if (steps_under_way.load() == 0) {
    act_on_pending();
    return;
  }
  // The steps get their time from the first signal, and later ones do not move it.
  if (!bound_running.exchange(true)) sem_post(&bound_started);
}

std::mutex steps_lock;
std::condition_variable steps_ended;

bool wait_for_steps_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(steps_lock);
  return steps_ended.wait_until(lock, until, [] { return steps_under_way.load() == 0; });
}

// The thread that keeps the bound: woken by the first deferred signal, it gives the steps under way
// their time, and then acts on the signal. It never takes part in a save, so it never sticks in
// a stalled file system, and it never blocks the signals, so the kernel always has a thread
// to run the handler on while the threads in a step block them.
[[noreturn]] void keep_the_bound() {
  const sigset_t deferred = deferred_set();
  pthread_sigmask(SIG_UNBLOCK, &deferred, nullptr);
  for (;;) {
    while (sem_wait(&bound_started) != 0) {
    }
    // Steps that end in time act on the signal themselves, as the last of them ends.
    const bool ended = wait_for_steps_until(std::chrono::steady_clock::now() + longest_deferred_signal);
    bound_running = false;
    if (!ended) act_on_pending();
  }
}

// Started once in each process, before the first step; a forked child starts its own.
void start_keeper(std::unique_lock<std::mutex>&) {
  static pid_t started_in = 0;
  if (started_in == getpid()) return;
  sem_init(&bound_started, 0, 0);
  bound_running = false;
  std::thread(keep_the_bound).detach();
  started_in = getpid();
}

// The handlers stand only while a step is under way: outside, the signals keep their default
// action, which the kernel carries out even on a thread stuck in a stalled file system.
bool installed[std::size(deferred_signals)] = {};

void install(int signal_number, bool& done) {
  struct sigaction current {};
  // One set to be ignored, or handled by someone else, is left so.
  if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction deferring {};
  deferring.sa_handler = on_deferred_signal;
  sigemptyset(&deferring.sa_mask);
  deferring.sa_flags = SA_RESTART;
  done = sigaction(signal_number, &deferring, nullptr) == 0;
}

void uninstall(int signal_number, bool& done) {
  if (!done) return;
  ::signal(signal_number, SIG_DFL);
  done = false;
}

// Steps under way on this thread, and the signals it blocked before its first.
thread_local int steps_on_this_thread = 0;
thread_local sigset_t blocked_before_steps;

}  // namespace

SignalsDeferredForStep::SignalsDeferredForStep() {
  {
    std::unique_lock lock(steps_lock);
    start_keeper(lock);
    if (steps_under_way++ == 0) {
      for (std::size_t i = 0; i < std::size(deferred_signals); ++i) install(deferred_signals[i], installed[i]);
    }
  }
  // Blocked on this thread for the step: a signal goes to a thread that is free to run the
  // handler, never to this one, which may be stuck in the file system.
  if (steps_on_this_thread++ == 0) {
    const sigset_t deferred = deferred_set();
    pthread_sigmask(SIG_BLOCK, &deferred, &blocked_before_steps);
  }
}

SignalsDeferredForStep::~SignalsDeferredForStep() {
  {
    std::lock_guard lock(steps_lock);
    Q_ASSERT(steps_under_way > 0);
    if (--steps_under_way == 0) {
      for (std::size_t i = 0; i < std::size(deferred_signals); ++i) uninstall(deferred_signals[i], installed[i]);
    }
  }
  steps_ended.notify_all();
  if (--steps_on_this_thread == 0) pthread_sigmask(SIG_SETMASK, &blocked_before_steps, nullptr);
  if (steps_under_way.load() == 0) act_on_pending();
}

bool wait_for_deferring_steps() {
  return wait_for_steps_until(std::chrono::steady_clock::now() + longest_deferred_signal);
}

}  // namespace sorvani

#include <signal.h>

#include <atomic>

#include "settings/save_signals.h"

namespace sorvani {

namespace {

constexpr int held_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the signal handler, which may touch nothing but lock-free atomics.
std::atomic<int> saves_under_way{0};
std::atomic<int> pending_signal{0};

// Acts as the signal would have without the handler: ends the program.
void act_on(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_signal(int signal_number) {
  if (saves_under_way.load() > 0) {
    pending_signal.store(signal_number);
    return;
  }
  act_on(signal_number);
}

// Once, for each signal whose action is still the default: one that was set to be ignored (as
// nohup does for SIGHUP) stays so.
void install_handlers() {
  static const bool installed = [] {
    for (const int signal_number : held_signals) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction held {};
      held.sa_handler = on_signal;
      sigemptyset(&held.sa_mask);
      held.sa_flags = SA_RESTART;
      sigaction(signal_number, &held, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

SignalsWaitForSave::SignalsWaitForSave() {
  install_handlers();
  ++saves_under_way;
}

SignalsWaitForSave::~SignalsWaitForSave() {
  if (--saves_under_way > 0) return;
  if (const int signal_number = pending_signal.exchange(0)) act_on(signal_number);
}

}  // namespace sorvani

// The program as the trainee runs it, for the display benchmark, with two differences: it writes
// the stages of every change of the number display to standard error as they happen, one line a
// change ("stages", six moments of the steady clock in microseconds: aimed, wake aim, woken,
// taken up by the UI thread, painted, handed over; then 1 where the change was planned on the
// screen's grid, 0 where timed by the clock; then 1 where it was handed to the display server
// ahead of time, for its blank, 0 where made at its moment), and SORVANI_BENCH_PRIORITY=off runs its
// practices at the default priority, for a comparison. The program itself reads no environment.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drill/change_stages.h"
#include "startup/startup.h"

namespace {

long long microseconds(sorvani::SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// One write a change, made on the worker after the change, so it delays none.
class StageLines final : public sorvani::ChangeLog {
 public:
  void record(const sorvani::ChangeStages& change) override {
    std::fprintf(stderr, "stages %lld %lld %lld %lld %lld %lld %d %d\n", microseconds(change.aimed),
                 microseconds(change.wake_aim), microseconds(change.woke), microseconds(change.display.began),
                 microseconds(change.display.painted), microseconds(change.display.handed_over),
                 change.on_frames ? 1 : 0, change.ahead ? 1 : 0);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  sorvani::prepare_for_application();
  QApplication application(argc, argv);
  const char* priority = std::getenv("SORVANI_BENCH_PRIORITY");
  StageLines stages;
  return sorvani::run_program({.raise_priority = !(priority && std::strcmp(priority, "off") == 0), .changes = &stages});
}

#pragma once

// Runs part of a test in a child process of its own, for what ends a process: signals, stalls.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace sorvani::testing {

// How a child process ended, and when.
struct ChildEnd {
  bool stuck = false;  // still running at the deadline, and then killed
  int signal = 0;      // the signal that ended it, or 0
  int exit_code = -1;  // its exit code where it ended by itself
  std::chrono::steady_clock::duration took{};
};

// Forks a child that runs `body` and exits 0; `started` runs in the parent once it is forked.
// Waits for the child until `deadline`, without sleeping longer than a few milliseconds at a time,
// and kills it if it is still there then.
inline ChildEnd run_in_child(const std::function<void()>& body, std::chrono::milliseconds deadline,
                             const std::function<void(pid_t)>& started = {}) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  ChildEnd end;
  if (child < 0) return end;
  if (started) started(child);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    end.took = std::chrono::steady_clock::now() - start;
    if (done == child) break;
    if (end.took > deadline) {
      end.stuck = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  return end;
}

}  // namespace sorvani::testing

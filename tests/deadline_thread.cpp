// Apart from the tests that include <sched.h>: the kernel's header for sched_attr clashes with it.
#include "deadline_thread.h"

#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool set_this_thread(sched_attr attributes) {
  attributes.size = sizeof attributes;
  return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

}  // namespace

bool make_this_thread_deadline() {
  sched_attr deadline{};
  deadline.sched_policy = SCHED_DEADLINE;
  deadline.sched_flags = SCHED_FLAG_RESET_ON_FORK;
  deadline.sched_runtime = 10'000'000;
  deadline.sched_deadline = deadline.sched_period = 100'000'000;
  return set_this_thread(deadline);
}

void make_this_thread_default() {
  sched_attr normal{};
  normal.sched_policy = SCHED_NORMAL;
  set_this_thread(normal);
}

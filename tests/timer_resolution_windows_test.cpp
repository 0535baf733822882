/*
 * Checks that raising the system timer resolution to 1 and restoring it both return 0.
 */
#include <gtest/gtest.h>

#include "drill/sleeper.h"

namespace sorvani {
namespace {

TEST(TimerResolution, WindowsGrantsTheFineTimer) {
  const auto system = system_timer_resolution();
  ASSERT_EQ(system.raise(1), 0u);
  EXPECT_EQ(system.restore(1), 0u);
}

}  // namespace
}  // namespace sorvani

#include <gtest/gtest.h>

#include "frames/presented_tally.h"

namespace sorvani {
namespace {

using Way = PresentedCount::Way;

TEST(PresentedCount, EachPictureCountsAsTheServerReportedIt) {
  PresentedCount count;
  for (std::uint32_t serial = 1; serial <= 5; ++serial) count.handed_over(serial, 100 + serial);
  EXPECT_EQ(count.reported(1, 101, Way::shown), 101u);
  EXPECT_EQ(count.reported(2, 104, Way::shown), 102u) << "two frames late";
  EXPECT_EQ(count.reported(3, 103, Way::replaced), 103u);
  EXPECT_EQ(count.reported(4, 105, Way::shown), 104u) << "one frame late";
  // A picture shown at once, for no blank, counts for nothing; nor does a second report.
  EXPECT_FALSE(count.reported(9, 110, Way::shown));
  EXPECT_FALSE(count.reported(1, 101, Way::shown));

  const PresentedTally tally = count.take();
  EXPECT_EQ(tally.on_time, 1);
  EXPECT_EQ(tally.late, 2);
  EXPECT_EQ(tally.frames_late, 3u);
  EXPECT_EQ(tally.replaced, 1);
  EXPECT_EQ(tally.pending, 1);
  EXPECT_TRUE(count.any_pending());

  // Taken, the counts start again; what is pending stays until it is reported or forgotten.
  EXPECT_EQ(count.reported(5, 105, Way::shown), 105u);
  const PresentedTally next = count.take();
  EXPECT_EQ(next.on_time, 1);
  EXPECT_EQ(next.late + next.replaced + next.pending, 0);
  count.handed_over(6, 200);
  count.forget_pending();
  EXPECT_FALSE(count.reported(6, 200, Way::shown));
}

}  // namespace
}  // namespace sorvani

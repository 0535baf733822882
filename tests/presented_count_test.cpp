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

// A resize between a change's hand-over and its blank draws its picture anew, for the same blank:
// the server scraps the first (a Skip) and shows the second. That is one change, on time. Drawn
// anew just after its blank, the first is shown on time and the second, for a blank past, at the
// next: still one change on time. A change the server showed no picture of was never seen.
TEST(PresentedCount, AChangeDrawnAgainForItsBlankCountsOnceByItsFirstPictureShown) {
  PresentedCount count;
  count.handed_over(1, 300);
  count.handed_over(2, 306);
  count.handed_over(3, 300);
  EXPECT_FALSE(count.reported(1, 300, Way::replaced));
  EXPECT_EQ(count.reported(3, 300, Way::shown), 300u);
  count.handed_over(4, 306);
  EXPECT_EQ(count.reported(2, 306, Way::shown), 306u);
  EXPECT_FALSE(count.reported(4, 307, Way::shown)) << "the same change, settled";
  // The number on show drawn again after a resize, for its blank long past: no change of its own.
  count.handed_over(5, 306);
  EXPECT_FALSE(count.reported(5, 340, Way::shown));
  count.handed_over(6, 312);
  count.handed_over(7, 312);
  EXPECT_FALSE(count.reported(6, 312, Way::replaced));
  EXPECT_EQ(count.reported(7, 312, Way::replaced), 312u);
  const PresentedTally tally = count.take();
  EXPECT_EQ(tally.on_time, 2);
  EXPECT_EQ(tally.replaced, 1);
  EXPECT_EQ(tally.late + tally.pending, 0);
  EXPECT_FALSE(count.any_pending());
  // One that could not be handed over at all was never seen.
  count.not_handed_over();
  EXPECT_EQ(count.take().replaced, 1);
}

}  // namespace
}  // namespace sorvani

/*
 * Checks placed_geometry against a table of sizes, free areas and owner rectangles, comparing the
 * exact result and then confirming that the framed window stays inside the free area.
 */
#include "ui/window_placement.h"

#include <gtest/gtest.h>

namespace sorvani {
namespace {

// openbox's frame: a pixel at the sides, a title bar of 20 and a grip of 5.
const QMargins frame(1, 20, 1, 5);

TEST(WindowPlacement, AWindowOpensWholeOnTheScreenAtItsSizeWhereThatFitsCentredOverItsOwner) {
  const QRect screen_1600(0, 0, 1600, 900);
  const QRect screen_1366_at_200(0, 0, 683, 384);
  // The outer rectangle of a 1280 by 530 window: the frame adds 2 to the width and 25 to the
  // height.
  const QRect main_window(100, 100, 1282, 555);
  const struct {
    const char* name;
    QSize wanted;
    QRect available;
    QRect over;
    // Excludes the frame, like `wanted`. In the first case the framed height is 555, so the top is
    // (900 - 555) / 2 = 172, rounded down, and the content starts 20 lower at 192.
    QRect placed;
  } cases[] = {
      {"fits, centred on the screen", {1280, 530}, screen_1600, screen_1600, {160, 192, 1280, 530}},
      {"too wide and too tall: the free area, frame included",
       {1280, 530},
       screen_1366_at_200,
       screen_1366_at_200,
       {1, 20, 681, 359}},
      {"centred over the main window", {400, 150}, screen_1600, main_window, {541, 310, 400, 150}},
      {"over a window at the screen's edge: moved just inside",
       {400, 150},
       screen_1600,
       {1500, 800, 300, 200},
       {1199, 745, 400, 150}},
      {"a free area that does not start at the corner (a panel on top)",
       {1000, 500},
       {0, 30, 1366, 738},
       {0, 30, 1366, 738},
       {183, 156, 1000, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect placed = placed_geometry(c.wanted, frame, c.available, c.over);
    EXPECT_EQ(placed, c.placed);
    // Adds the frame back, since `placed` alone could fit while its title bar lies off the screen.
    EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame)));
  }
}

}  // namespace
}  // namespace sorvani

#include "frames/present_frame_clock.h"

#include <gtest/gtest.h>

#include "fake_present_link.h"

namespace sorvani {
namespace {

using testing::FakePresentLink;

struct ClockRig {
  ClockRig() : clock(std::unique_ptr<PresentNotifyLink>(link)) {}
  // Moves on a frame at a time until the clock has a grid; how many frames that took.
  int frames_until_grid() {
    int frames = 0;
    for (; !clock.grid() && frames < 120; ++frames) link->advance_frames(1);
    return frames;
  }
  FakePresentLink* link = new FakePresentLink;
  PresentFrameClock clock;
};

// From measure() the clock asks about every blank until it has fitted the grid, then about one
// every 50 ms; at rest it has no thread: it asks nothing and waits for nothing, for as long as it
// rests. Measuring again, its first answer finds the grid it had.
TEST(PresentFrameClock, AsksOnlyWhileItMeasuresAndFindsItsGridAgainFromOneAnswer) {
  ClockRig rig;
  rig.clock.follow(42);
  rig.link->advance_frames(120);
  EXPECT_TRUE(rig.link->targets().empty());
  EXPECT_EQ(rig.link->waits(), 0);

  rig.clock.measure();
  ASSERT_TRUE(rig.link->wait_until_waiting());
  EXPECT_EQ(rig.link->listened(), std::vector<std::uint32_t>{42});
  // Twelve answers over a third of a second fit the grid: about twenty frames at 60 Hz.
  const int fitting = rig.frames_until_grid();
  EXPECT_LE(fitting, 21);
  auto targets = rig.link->targets();
  // The last was asked once the grid stood.
  const std::size_t asked_while_fitting = targets.size() - 1;
  for (std::size_t i = 1; i < asked_while_fitting; ++i) EXPECT_EQ(targets[i] - targets[i - 1], 1u) << "while fitting";
  rig.link->advance_frames(30);
  targets = rig.link->targets();
  for (std::size_t i = asked_while_fitting; i < targets.size(); ++i) EXPECT_EQ(targets[i] - targets[i - 1], 3u);
  EXPECT_EQ(rig.clock.grid()->period, FakePresentLink::period);

  rig.clock.rest();
  EXPECT_FALSE(rig.link->listening());
  const auto asked_before_rest = rig.link->targets().size();
  const int waits_before_rest = rig.link->waits();
  rig.link->advance_frames(120);
  EXPECT_EQ(rig.link->targets().size(), asked_before_rest) << "two seconds at rest";
  EXPECT_EQ(rig.link->waits(), waits_before_rest);
  EXPECT_FALSE(rig.clock.grid()) << "a grid nobody has confirmed for two seconds";

  rig.clock.measure();
  ASSERT_TRUE(rig.link->wait_until_waiting());
  EXPECT_EQ(rig.frames_until_grid(), 1);
}

// The window followed is the one asked about; another window starts the measure over, on it.
TEST(PresentFrameClock, FollowsTheWindowItIsGiven) {
  ClockRig rig;
  rig.clock.follow(42);
  rig.clock.measure();
  ASSERT_TRUE(rig.link->wait_until_waiting());
  ASSERT_GT(rig.frames_until_grid(), 1);
  rig.clock.follow(43);
  ASSERT_TRUE(rig.link->wait_until_waiting());
  EXPECT_EQ(rig.link->listened(), (std::vector<std::uint32_t>{42, 43}));
  EXPECT_GT(rig.frames_until_grid(), 1) << "another window's blanks are measured anew";
  rig.clock.stop();
  EXPECT_FALSE(rig.link->listening());
  rig.clock.measure();
  EXPECT_EQ(rig.link->listened().size(), 2u) << "stopped, it follows no window";
}

}  // namespace
}  // namespace sorvani

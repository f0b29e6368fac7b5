#include <gtest/gtest.h>

#include "app/director.h"

namespace {

struct ClockTest : ::testing::Test {
  void SetUp() override {
    elapsed = 0.0f;
    frameDelta = 0.0f;
    lastTime = 1.0f;  // the tick count stood at 1000 ms
  }
};

TEST_F(ClockTest, MeasuredDeltaAdvancesAllThree) {
  advanceClockTo(1016);
  EXPECT_NEAR(frameDelta, 0.016, 1e-6);
  EXPECT_NEAR(lastTime, 1.016, 1e-6);
  EXPECT_FLOAT_EQ(elapsed, frameDelta);
}

TEST_F(ClockTest, StalledTickCountStillCountsAMillisecondAndIsCaughtUpLater) {
  advanceClockTo(1000);
  EXPECT_NEAR(frameDelta, 0.001, 1e-7);
  advanceClockTo(1000);
  EXPECT_NEAR(frameDelta, 0.001, 1e-7);
  EXPECT_NEAR(lastTime, 1.002, 1e-6);
  // The next real step is shortened by what the stalled frames added.
  advanceClockTo(1016);
  EXPECT_NEAR(frameDelta, 0.014, 1e-6);
  EXPECT_NEAR(lastTime, 1.016, 1e-6);
  EXPECT_NEAR(elapsed, 0.016, 1e-6);
}

TEST_F(ClockTest, TickCountGoingBackwardsCountsAMillisecondPerFrame) {
  lastTime = 4294967.0f;  // just before the 32-bit millisecond count wraps
  for (int i = 0; i < 5; i++) {
    advanceClockTo(static_cast<uint32_t>(i * 16));
    EXPECT_FLOAT_EQ(frameDelta, 0.001f);
  }
  EXPECT_NEAR(elapsed, 0.005, 1e-6);
}

}  // namespace

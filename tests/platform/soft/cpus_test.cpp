#include "platform/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>


namespace {

TEST(Cpus, QuotaTextGivesProcessorsRoundedUp) {
  struct Case {
    const char* text;
    int cpus;
  };
  const Case cases[] = {
      {"max 100000\n", 0},   {"100000 100000\n", 1}, {"150000 100000\n", 2},
      {"50000 100000", 1},   {"1200000 100000", 12}, {"", 0},
      {"garbage", 0},        {"-1 100000", 0},       {"100000 0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cpus::cpusFromCpuMax(c.text), c.cpus) << '"' << c.text << '"';
  EXPECT_EQ(cpus::cpusFromCpuMax(nullptr), 0);
  EXPECT_EQ(cpus::cpusFromCfs(-1, 100000), 0);
  EXPECT_EQ(cpus::cpusFromCfs(250000, 100000), 3);
}

// Pinned to one processor, the count is one however many cores the machine
// has; given its mask back, the count is the mask's (or the quota's).
TEST(Cpus, UsableFollowsTheAffinityMaskNotTheCoreCount) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = cpus::cpusUsableNow();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_GE(cpus::cpusUsableNow(), 1);
  EXPECT_LE(cpus::cpusUsableNow(), CPU_COUNT(&all));
}

}  // namespace

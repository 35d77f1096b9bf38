#include "system/detached.h"

#include <gtest/gtest.h>

#include "support/detached_load.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// Every thread runs once, with its own move-only argument, also while four
// threads start them at once.
TEST(StartDetached, EveryThreadRunsWithItsOwnArguments) {
  const testing::DetachedLoad load = testing::start_many_detached(4, 500, 20s);
  EXPECT_TRUE(load.in_time);
  EXPECT_EQ(load.ran, 2000u);
  EXPECT_EQ(load.distinct, 2000u);
}

}  // namespace
}  // namespace sorvel

// Under Wine, of many std::threads detached at once a few never ran and one
// start crashed; the threads Sorvel starts without waiting for them all run.
#include <gtest/gtest.h>

#include "support/detached_load.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;

TEST(StartDetachedUnderWine, TwentyThousandThreadsFromFourStartersAllRun) {
  const testing::DetachedLoad load = testing::start_many_detached(4, 5000, 90s);
  EXPECT_TRUE(load.in_time);
  EXPECT_EQ(load.ran, 20000u);
  EXPECT_EQ(load.distinct, 20000u);
}

}  // namespace
}  // namespace sorvel

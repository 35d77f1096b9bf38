#include "system/pooled_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace sorvel {
namespace {

// An odd size, so that no block another test left in the pool fits better.
constexpr std::size_t kSize = std::size_t{3} * 1024 * 1024 + 12345;

bool all_of_value(const PooledBytes& b, std::uint8_t v) {
  return std::all_of(b.begin(), b.end(), [v](std::uint8_t x) { return x == v; });
}

TEST(PooledBytes, StorageComesBackOnlyFromPicturesThatLetGo) {
  std::optional<PooledBytes> first = take_pooled_bytes(kSize);
  EXPECT_TRUE(first->empty());
  EXPECT_GE(first->capacity(), kSize);
  first->assign(kSize, 1);
  const std::uint8_t* first_storage = first->data();

  // While the first is held, its storage is nobody else's.
  PooledBytes second = take_pooled_bytes(kSize);
  second.assign(kSize, 2);
  EXPECT_NE(second.data(), first_storage);

  // Dropped, the first's block is the next picture's, and filling that one
  // leaves the picture still held as it was.
  first.reset();
  PooledBytes third = take_pooled_bytes(kSize);
  EXPECT_TRUE(third.empty());
  third.assign(kSize, 3);
  EXPECT_EQ(third.data(), first_storage);
  EXPECT_TRUE(all_of_value(second, 2));
  EXPECT_TRUE(all_of_value(third, 3));

  // Assigned over (as a picture kept in a variable is replaced by the next),
  // the old block goes back too.
  const std::uint8_t* third_storage = third.data();
  third = PooledBytes(16, 7);
  EXPECT_TRUE(all_of_value(third, 7));
  PooledBytes fourth = take_pooled_bytes(kSize);
  EXPECT_EQ(fourth.data(), third_storage);
  EXPECT_TRUE(all_of_value(second, 2));
}

TEST(PooledBytes, ASmallRequestDoesNotTakeAMuchLargerBlock) {
  const std::uint8_t* large_storage = nullptr;
  {
    PooledBytes large = take_pooled_bytes(kSize * 4);
    large.assign(kSize * 4, 9);
    large_storage = large.data();
  }
  PooledBytes small = take_pooled_bytes(kSize);
  small.assign(kSize, 1);
  EXPECT_NE(small.data(), large_storage);
  EXPECT_EQ(small.capacity(), kSize);
  PooledBytes large_again = take_pooled_bytes(kSize * 4);
  EXPECT_EQ(large_again.data(), large_storage);
}

}  // namespace
}  // namespace sorvel

#include "system/digest.h"

#include <gtest/gtest.h>

#include "support/sha256_cases.h"

namespace sorvel {
namespace {

TEST(DigestTest, KnownDigests) {
  for (const auto& c : testing::sha256_cases()) {
    Result<std::string> hex = sha256_hex(c.input);
    ASSERT_TRUE(hex) << hex.error();
    EXPECT_EQ(*hex, c.hex) << "length " << c.input.size();
  }
}

TEST(DigestTest, PiecesGiveTheSameDigest) {
  for (const auto& c : testing::sha256_cases()) {
    for (std::size_t piece : {1, 7, 63, 64, 65, 65536})
      EXPECT_EQ(testing::sha256_in_pieces(c.input, piece), c.hex)
          << "length " << c.input.size() << ", pieces of " << piece;
  }
}

TEST(DigestTest, FinishedStreamRefusesAgain) {
  Sha256Stream stream;
  stream.add("abc");
  ASSERT_TRUE(stream.finish());
  EXPECT_FALSE(stream.finish());
}

}  // namespace
}  // namespace sorvel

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

}  // namespace
}  // namespace sorvel

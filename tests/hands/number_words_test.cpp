#include "hands/number_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sorvel {
namespace {

TEST(NumberWords, DecimalFormsAndTheWords) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1e3", 1000},  {"+5", 5},    {".5", 0.5},         {"5.", 5},        {"-20000", -20000},
      {"1E-2", 0.01}, {"Inf", inf}, {"-INFINITY", -inf}, {"1e400", inf},   {"-1e400", -inf},
      {"1e-400", 0},  {"", {}},     {".", {}},           {"1e", {}},       {"12px", {}},
      {"0x10", {}},   {"+-1", {}},  {"1,5", {}},         {"infinite", {}}, {" 1", {}},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(read_number_word(word), want) << word;
  EXPECT_TRUE(std::isnan(*read_number_word("nAn")));
  EXPECT_FALSE(read_decimal_word("nan"));
  EXPECT_FALSE(read_decimal_word("inf"));
  EXPECT_EQ(read_decimal_word("-0.25"), -0.25);
}

TEST(NumberWords, ToFloatKeepsInfinitiesDefined) {
  EXPECT_EQ(to_float(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_float(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_float(1.00000001), 1.0f);
  EXPECT_TRUE(std::isnan(to_float(std::nan(""))));
}

}  // namespace
}  // namespace sorvel

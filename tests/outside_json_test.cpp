#include "outside_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.h"

namespace sorvel {
namespace {

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(OutsideJson, CountsTheNestingOutsideStringsOnly) {
  struct Case {
    std::string text;
    int limit;
    bool deeper;
  };
  const std::vector<Case> cases = {
      {"[[1]]", 2, false},
      {"[[1]]", 1, true},
      {R"({"a":{"b":[{}]}})", 4, false},
      {R"({"a":{"b":[{}]}})", 3, true},
      {R"({"a":"[[[[[{{{{"})", 1, false},
      {R"(["\"[[[[", 1])", 1, false},
      // The string ends after an escaped backslash; what follows counts.
      {R"(["\\",[[1]]])", 2, true},
      // Closes with nothing open give no credit against later opens.
      {"]]][[[[", 3, true},
      {"}}}{\"a\":[1]}", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_nested_deeper_than(c.text, c.limit), c.deeper);
  }
  EXPECT_TRUE(parse_json_within(nested(line_json_depth)));
  EXPECT_FALSE(parse_json_within(nested(line_json_depth + 1)));
  EXPECT_FALSE(parse_json_within("[1,"));
  EXPECT_EQ(parse_json_within(R"({"a":[1]})", 2), nlohmann::json::parse(R"({"a":[1]})"));
}

TEST(OutsideJson, GivesAMembersValueAsItIsWritten) {
  struct Case {
    std::string text;
    std::string key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {R"({"id":18446744073709551616,"method":"ping"})", "id", "18446744073709551616"},
      {R"( { "id" : -0.50e+3 , "x":1})", "id", "-0.50e+3"},
      {"{\"x\":1,\n\t\"id\":7\r\n}", "id", "7"},
      {R"({"a":{"id":1},"id":2})", "id", "2"},
      {R"({"a":"\"id\":5","id":"x\"y"})", "id", R"("x\"y")"},
      {R"({"id":1,"\u0069d":3})", "id", "3"},
      {R"({"params":{"requestId":[1,{"b":"]"}]},"id":4})", "params", R"({"requestId":[1,{"b":"]"}]})"},
      {R"({"id":true})", "id", "true"},
      {R"([{"id":1}])", "id", std::nullopt},
      {R"({"x":{"id":1}})", "id", std::nullopt},
      {"{}", "id", std::nullopt},
      {"5", "id", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_FALSE(nlohmann::json::parse(c.text, nullptr, false).is_discarded());
    const std::optional<std::string_view> got = json_member_text(c.text, c.key);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.value);
  }
}

}  // namespace
}  // namespace sorvel

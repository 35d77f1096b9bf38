// The catalogue's bytes and the number texts in the Windows build, whose C
// runtime formats and reads numbers its own way.
#include <gtest/gtest.h>

#include <string>

#include "act/action.h"
#include "hands/captions.h"
#include "hands/tool_call.h"
#include "support/golden_files.h"
#include "support/tool_lists.h"

namespace sorvel {
namespace {

TEST(WindowsToolCatalogue, MatchesTheGoldenFiles) {
  for (const auto& list : testing::tool_lists()) {
    const auto golden = testing::golden_file(list.golden);
    ASSERT_TRUE(golden) << list.golden;
    EXPECT_EQ(testing::catalogue_text(list.names), *golden) << list.golden;
  }
}

TEST(WindowsNumberTexts, ShortestFloatsAndOneDecimal) {
  EXPECT_EQ(point_text({0.512f, 0.3f}), "(0.512, 0.3)");
  EXPECT_EQ(float_text(1.0000001f), "1.0000001");
  EXPECT_EQ(float_text(1e-7f), "1e-07");
  EXPECT_EQ(progress_caption(action::Wait{1250}).first, "Waiting 1.2 s");
  EXPECT_EQ(progress_caption(action::Wait{0}).first, "Waiting 0.1 s");
  EXPECT_EQ(progress_caption(action::Wait{123456}).second, "Waited 123.5 s");
  // Numbers read from short lines and JSON land on the same floats.
  const auto steps = parse_tool_call(
      "act",
      nlohmann::json::parse(R"({"action": "steps", "picture": 1, "steps": ["click 0.512 0.300 canvas"]})"));
  ASSERT_TRUE(steps) << steps.error();
  const auto& click =
      std::get<action::Click>(std::get<Action>(std::get<request::Steps>(*steps).steps[0].action));
  EXPECT_EQ(click.at, (ScreenPoint{0.512f, 0.3f}));
}

}  // namespace
}  // namespace sorvel

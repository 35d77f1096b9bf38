#include "hands/tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hands/tool_call.h"
#include "support/golden_files.h"
#include "support/tool_lists.h"

namespace sorvel {
namespace {

using nlohmann::json;
using Names = std::vector<std::string_view>;

Names names_of(const std::vector<ToolSpec>& specs) {
  Names out;
  for (const auto& s : specs) out.push_back(s.name);
  return out;
}

TEST(ToolSchemas, KeepsTheFixedOrderAndExactNames) {
  EXPECT_EQ(names_of(tool_schemas(Names{"look", "act", "draw"})), (Names{"look", "act", "draw"}));
  EXPECT_EQ(names_of(tool_schemas(Names{"draw", "look"})), (Names{"look", "draw"}));
  EXPECT_EQ(names_of(tool_schemas(Names{"Look", "nothing", "look ", "job", "job"})), (Names{"job"}));
  EXPECT_TRUE(tool_schemas(Names{}).empty());
  EXPECT_EQ(names_of(tool_schemas(Names{"job", "stop", "status", "draw", "act", "look"})),
            (Names{"look", "act", "draw", "status", "stop", "job"}));
}

TEST(ToolSchemas, EmptySchemasWriteTheirMembersInByteOrder) {
  for (const ToolSpec& t : tool_schemas(Names{"status", "stop"})) {
    EXPECT_EQ(t.input_schema.dump(),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  }
}

TEST(ToolSchemas, TheStepsExampleSearchesCatsOnTheVideoSiteItNames) {
  const auto act = tool_schemas(Names{"act"});
  ASSERT_EQ(act.size(), 1u);
  const std::string steps = act[0].input_schema["properties"]["steps"]["description"];
  const std::string address = "https://www.youtube.com/results?search_query=cats";
  EXPECT_NE(steps.find("\"target\": \"" + address + "\", \"expect\": \"cats YouTube\"}"), std::string::npos);
}

// Every call the parsing tables accept, as data, so the schema check and the
// fuzz seeds use the same calls.
TEST(ToolSchemas, AcceptedCallsParse) {
  const auto text = testing::golden_file("accepted_calls.json");
  ASSERT_TRUE(text);
  const json calls = json::parse(*text);
  ASSERT_FALSE(calls.empty());
  for (const json& call : calls) {
    const auto r = parse_tool_call(call["tool"].get<std::string>(), call["arguments"]);
    EXPECT_TRUE(r.has_value()) << call.dump() << ": " << (r ? "" : r.error());
  }
}

TEST(ToolSchemas, MatchTheGoldenFilesAtEveryCall) {
  const bool write = std::getenv("SORVEL_WRITE_GOLDEN") != nullptr;
  for (const auto& list : testing::tool_lists()) {
    const std::string text = testing::catalogue_text(list.names);
    EXPECT_EQ(text, testing::catalogue_text(list.names));
#ifdef SORVEL_GOLDEN_DIR
    if (write) {
      std::ofstream(std::string(SORVEL_GOLDEN_DIR) + "/" + std::string(list.golden), std::ios::binary)
          << text;
    }
#endif
    const auto golden = testing::golden_file(list.golden);
    ASSERT_TRUE(golden || write) << list.golden;
    if (golden) {
      EXPECT_EQ(text, *golden) << list.golden;
    }
  }
}

}  // namespace
}  // namespace sorvel

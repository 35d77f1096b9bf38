#pragma once
// The three tool lists the callers ask for, each with its golden file.
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "hands/tools.h"

namespace sorvel::testing {

struct ToolList {
  std::string_view golden;
  std::vector<std::string_view> names;
};

inline const std::array<ToolList, 3>& tool_lists() {
  static const std::array<ToolList, 3> lists = {
      ToolList{"tools_brains.json", {"look", "act", "draw"}},
      ToolList{"tools_outside.json", {"look", "act", "draw", "status", "stop"}},
      ToolList{"tools_brain_sessions.json", {"look", "act", "draw", "status", "job"}},
  };
  return lists;
}

// The catalogue as written to its golden file.
inline std::string catalogue_text(const std::vector<std::string_view>& names) {
  nlohmann::json out = nlohmann::json::array();
  for (const ToolSpec& t : tool_schemas(names)) {
    out.push_back({{"name", t.name}, {"description", t.description}, {"input_schema", t.input_schema}});
  }
  return out.dump(2) + "\n";
}

}  // namespace sorvel::testing

#pragma once
// What one tool call gives back to the brain or the outside assistant.
#include <string>
#include <vector>

namespace sorvel {

struct ToolResult {
  std::string text;
  std::vector<std::string> pictures;  // JPEG bytes, in the order they are shown
  bool is_error = false;
  bool operator==(const ToolResult&) const = default;
};

inline ToolResult tool_text_result(std::string text) {
  return ToolResult{std::move(text), {}, false};
}
inline ToolResult tool_error_result(std::string text) {
  return ToolResult{std::move(text), {}, true};
}

}  // namespace sorvel

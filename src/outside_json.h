#pragma once
// JSON that other programs send us: the door's lines (MCP clients, the
// add-on), brain children's output. The parser itself does not recurse, but
// copying, dumping and comparing a value do, one stack frame a level: a
// 40 KB line of brackets would end the thread, on Windows the process. So a
// text nested deeper than its reader can ever need is refused before it is
// parsed, by json_nested_deeper_than (text.h), the one scan for all.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace sorvel {

// The door's lines never need more: the deepest tool call nests about ten.
inline constexpr int line_json_depth = 64;

// The text parsed, or none when it is not JSON or nests deeper than `deepest`.
std::optional<nlohmann::json> parse_json_within(std::string_view text, int deepest = line_json_depth);

// The value of `key` in a JSON object's text exactly as it is written there
// (a number keeps its own digits, which a double could not hold), for the
// member the parser keeps: the last of that name, escapes in names read.
// None when the text is no object or holds no such member. The text must be
// JSON that parsed.
std::optional<std::string_view> json_member_text(std::string_view object_text, std::string_view key);

}  // namespace sorvel

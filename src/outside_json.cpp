#include "outside_json.h"

#include "text.h"

namespace sorvel {

namespace {

using nlohmann::json;

constexpr std::string_view json_space = " \t\n\r";

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && json_space.find(text[at]) != std::string_view::npos) ++at;
  return at;
}

// Just past the string whose opening quote stands at `at`.
std::size_t past_string(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\')
      ++at;
    else if (text[at] == '"')
      return at + 1;
  }
  return text.size();
}

// Just past the value that begins at `at`; nested values are walked with a
// count, never by recursion.
std::size_t past_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return past_string(text, at);
  if (text[at] == '{' || text[at] == '[') {
    std::size_t depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = past_string(text, at);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return at + 1;
      }
      ++at;
    }
    return at;
  }
  while (at < text.size() && std::string_view(",}]").find(text[at]) == std::string_view::npos &&
         json_space.find(text[at]) == std::string_view::npos)
    ++at;
  return at;
}

bool name_is(std::string_view token, std::string_view key) {
  const std::string_view inside = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
  if (inside.find('\\') == std::string_view::npos) return inside == key;
  const json name = json::parse(token, nullptr, false);
  return name.is_string() && name.get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<json> parse_json_within(std::string_view text, int deepest) {
  if (json_nested_deeper_than(text, deepest)) return std::nullopt;
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string_view> json_member_text(std::string_view object_text, std::string_view key) {
  std::size_t at = skip_space(object_text, 0);
  if (at >= object_text.size() || object_text[at] != '{') return std::nullopt;
  at = skip_space(object_text, at + 1);
  std::optional<std::string_view> found;
  while (at < object_text.size() && object_text[at] == '"') {
    const std::size_t name_end = past_string(object_text, at);
    const bool wanted = name_is(object_text.substr(at, name_end - at), key);
    at = skip_space(object_text, name_end);
    if (at >= object_text.size() || object_text[at] != ':') break;
    at = skip_space(object_text, at + 1);
    const std::size_t value_end = past_value(object_text, at);
    // A later member of the same name replaces an earlier one, as in the
    // parser.
    if (wanted) found = object_text.substr(at, value_end - at);
    at = skip_space(object_text, value_end);
    if (at >= object_text.size() || object_text[at] != ',') break;
    at = skip_space(object_text, at + 1);
  }
  return found;
}

}  // namespace sorvel

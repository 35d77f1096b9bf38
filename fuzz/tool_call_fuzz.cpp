// Feeds arbitrary bytes to the tool-call, short-step and page-language
// parsers: the first line is the tool name and the rest the arguments' JSON
// text, which also goes whole to the two line parsers. Every input must give
// a request or one non-empty sentence in valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "hands/page_language.h"
#include "hands/tool_args.h"
#include "hands/tool_call.h"
#include "outside_json.h"
#include "text.h"
#include "unicode.h"

namespace {

template <class T>
void expect_sound(const sorvel::Result<T>& r) {
  if (r) return;
  if (r.error().empty() || !sorvel::is_valid_utf8(r.error())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = bytes.find('\n');
  const std::string_view name = bytes.substr(0, line_end);
  const std::string_view rest =
      line_end == std::string_view::npos ? std::string_view{} : bytes.substr(line_end + 1);

  // Deep inputs go through the refusal the door's readers make before they
  // parse; what passes it must then parse soundly.
  if (const std::optional<nlohmann::json> arguments = sorvel::parse_json_within(rest))
    expect_sound(sorvel::parse_tool_call(name, *arguments));
  // The line parsers get what JSON strings can hold.
  if (sorvel::is_valid_utf8(rest)) {
    expect_sound(sorvel::parse_short_step(rest));
    expect_sound(sorvel::parse_drawing(nlohmann::json(std::string(rest))));
  }
  return 0;
}

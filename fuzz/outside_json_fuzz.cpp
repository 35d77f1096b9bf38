// Checks the scan that refuses deep JSON before it is parsed, and the reader
// of a member's written text, against the parser itself: for every text the
// parser takes, the scan must count the same depth it walks, and each member
// of an object must read back as the value the parser gave it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "outside_json.h"
#include "text.h"

namespace {

using nlohmann::json;

// The deepest nesting the parser walks, without building anything.
struct DepthWalk : nlohmann::json_sax<json> {
  int depth = 0;
  int deepest = 0;

  bool open() {
    if (++depth > deepest) deepest = depth;
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The parser ends its input at a NUL byte; the scan reads on, so beyond
  // one it may only refuse more.
  const std::string_view read = text.substr(0, text.find('\0'));
  DepthWalk walk;
  const bool parses = json::sax_parse(text.begin(), text.end(), &walk);
  for (int limit : {0, 1, 2, 3, 7, sorvel::line_json_depth}) {
    if (parses && sorvel::json_nested_deeper_than(read, limit) != (walk.deepest > limit)) std::abort();
    if (parses && walk.deepest > limit && !sorvel::json_nested_deeper_than(text, limit)) std::abort();
  }
  const std::optional<json> within = sorvel::parse_json_within(text);
  const bool refused = sorvel::json_nested_deeper_than(text, sorvel::line_json_depth);
  if (within.has_value() != (parses && !refused)) std::abort();
  if (!within || !within->is_object()) return 0;
  for (const auto& [key, value] : within->items()) {
    const std::optional<std::string_view> written = sorvel::json_member_text(text, key);
    if (!written) std::abort();
    if (json::parse(*written, nullptr, false) != value) std::abort();
  }
  return 0;
}

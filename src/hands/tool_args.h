#pragma once
// The arguments of one action, as a JSON object or as a short step line, read
// into an Action with the same checks either way.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "act/action.h"
#include "result.h"

namespace sorvel {

// Readers of one key of an argument object; absent and null count as missing.
// Their sentences name the key.
Result<std::string> read_text(const nlohmann::json& args, std::string_view key);
Result<std::optional<std::string>> read_optional_text(const nlohmann::json& args, std::string_view key);
Result<std::int64_t> read_whole_number(const nlohmann::json& args, std::string_view key);
Result<std::optional<std::int64_t>> read_optional_whole_number(const nlohmann::json& args,
                                                               std::string_view key);
Result<std::optional<std::uint64_t>> read_picture_number(const nlohmann::json& args);
Result<MouseButton> read_button(const nlohmann::json& args);
Result<ScreenPoint> read_point(const nlohmann::json& args, std::string_view x_key, std::string_view y_key);

// Whether a JSON value is a whole number: an integer within the signed 64-bit
// range, or a number with no fraction below 1e9 either way.
std::optional<std::int64_t> whole_number(const nlohmann::json& value);

// Nothing when every key of the object is allowed, else a sentence naming the
// first key in byte order that is not (cut to 40 characters) and the label.
std::optional<std::string> check_allowed_keys(const nlohmann::json& args, std::string_view label,
                                              const std::vector<std::string_view>& allowed);

struct ParsedAction {
  Action action;
  std::string reason;
};

// `word` is the action word already read; `extra_key` is "picture" for a whole
// call and "expect" for a step.
Result<ParsedAction> parse_action(const nlohmann::json& args, std::string_view word,
                                  std::string_view extra_key);

// The argument object a short step line stands for.
Result<nlohmann::json> parse_short_step(std::string_view line);

struct TakenNumbers {
  std::vector<double> numbers;
  std::string rest;  // the remaining words joined by single spaces
};
Result<TakenNumbers> take_numbers(const std::vector<std::string_view>& words, std::string_view verb,
                                  std::size_t count);

}  // namespace sorvel

#pragma once
// The golden files of tests/golden, compiled in.
#include <optional>
#include <string_view>
#include <utility>

namespace sorvel::testing {

inline std::optional<std::string_view> golden_file(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
#include "golden_files.inc"
      {"", ""},
  };
  for (const auto& [file, content] : kFiles) {
    if (!file.empty() && file == name) return content;
  }
  return std::nullopt;
}

}  // namespace sorvel::testing

#pragma once
// Failures are values: a result or one plain sentence for the person.
#include <expected>
#include <string>
#include <utility>

namespace sorvel {

template <class T>
using Result = std::expected<T, std::string>;
using Done = Result<void>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

inline Done done() { return {}; }

}  // namespace sorvel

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

inline Done done() {
  return {};
}

// Declares `var` from a Result, or returns its sentence from the enclosing
// function (whose own result type may differ).
#define SORVEL_TRY(var, expr)                                                \
  auto var##_result = (expr);                                                \
  if (!var##_result) return ::sorvel::fail(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

}  // namespace sorvel

#include "hands/number_words.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "text.h"

namespace sorvel {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the word is sign, digits with an optional point, optional exponent.
bool is_decimal(std::string_view w) {
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < w.size() && is_digit(w[i])) ++i, ++digits;
  if (i < w.size() && w[i] == '.') {
    ++i;
    while (i < w.size() && is_digit(w[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < w.size() && is_digit(w[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == w.size();
}

}  // namespace

std::optional<double> read_number_word(std::string_view word) {
  bool negative = false;
  std::string_view body = word;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string lowered = to_lower_ascii(body);
  if (lowered == "inf" || lowered == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
  return read_decimal_word(word);
}

std::optional<double> read_decimal_word(std::string_view word) {
  if (!is_decimal(word)) return std::nullopt;
  bool negative = false;
  std::string_view body = word;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string lowered = to_lower_ascii(body);
  double value = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes infinite, too small becomes zero: tell them apart by
    // whether the exponent is negative.
    const auto e = lowered.find('e');
    const bool tiny = e != std::string::npos && e + 1 < lowered.size() && lowered[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

float to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace sorvel

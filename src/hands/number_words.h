#pragma once
// Numbers written as words in short lines: decimal floating point with an
// optional sign, decimal point and exponent, and the words inf, infinity and
// nan in any case.
#include <optional>
#include <string_view>

namespace sorvel {

std::optional<double> read_number_word(std::string_view word);

// Only the decimal form, without the inf and nan words.
std::optional<double> read_decimal_word(std::string_view word);

// The double as the nearest float; beyond the float range it becomes an
// infinity of its sign instead of an undefined conversion.
float to_float(double value);

}  // namespace sorvel

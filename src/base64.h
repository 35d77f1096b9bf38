#pragma once
// Standard base64 (the "+" and "/" alphabet, padded with "="). Decoding is
// strict: it accepts only what the encoder writes, so damaged or hand-edited
// text is caught instead of turning into different bytes.
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

std::string base64_encode(std::string_view bytes);

// None when the text is not exactly the encoding of some bytes: a length that
// is not a multiple of four, a character outside the alphabet (white space
// included), padding that is missing, misplaced or too long, or unused bits
// that are not zero.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace sorvel

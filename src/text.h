#pragma once
// Small text filters shared by several subsystems. None fails, none keeps state.
// "Characters" are Unicode code points; letters and digits are the Unicode
// alphabetic and numeric characters (src/unicode.h). Invalid UTF-8 in the
// input reads as U+FFFD, one for each bad byte, so every text given back is
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// Each byte as two lowercase hexadecimal digits, in order.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The runs of letters and digits, in order; everything else separates them.
std::vector<std::string> word_pieces(std::string_view text);

// The words of a request as the commands compare them: the text in full lower
// case, then its word pieces.
std::vector<std::string> split_words(std::string_view text);

// The runs between Unicode white space, as views into the text.
std::vector<std::string_view> split_white_space(std::string_view text);

// Control characters as spaces, direction and formatting marks dropped, and
// white space folded to single spaces with none at either end.
std::string clean_fact_text(std::string_view text);

// The same cleaning with the caller's own set of dropped characters.
std::string clean_text_dropping(std::string_view text, bool (*dropped)(char32_t));

// Whether a text looks like a password, a code, a key or a private number:
// such a text is never kept or passed on.
bool is_private_fact(std::string_view text);

// Drops the Bengali sign nukta (U+09BC) and writes U+09DC, U+09DD and U+09DF
// as the letters without it (U+09A1, U+09A2, U+09AF), so spellings with and
// without the nukta compare equal.
std::string fold_bengali_signs(std::string_view text);

// ASCII letters lower-cased, other letters and digits kept as they are, every
// other character a "-".
std::string slugify(std::string_view text);

// "A" to "Z" as "a" to "z", every other byte as it is: for names that are
// ASCII by protocol (HTTP header names), where a Unicode mapping would let
// other characters match them (the Kelvin sign lowers to "k").
std::string to_lower_ascii(std::string_view text);

// Only A to Z fold onto a to z; texts of other byte lengths never match.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// The first `count` characters.
std::string first_chars(std::string_view text, std::size_t count);

// The first `count` characters that are letters, digits, space, "-", "_" or
// "."; the others are dropped and do not count.
std::string keep_name_chars(std::string_view text, std::size_t count);

// The first `count` characters from "!" to "~"; the others (space too) are
// dropped and do not count.
std::string keep_printable_ascii(std::string_view text, std::size_t count);

// Without ASCII white space (space, tab, line feed, form feed, carriage
// return) at both ends.
std::string_view trim_ascii_space(std::string_view text);

// Without the C0 controls (below U+0020), DEL and the C1 controls (U+007F to
// U+009F).
std::string strip_control_chars(std::string_view text);

// Only the letters and digits, each in full lower case (one may become
// several characters).
std::string collect_heard_text(std::string_view text);

// Whether a JSON text opens more than `limit` arrays and objects inside one
// another, found without parsing it, so a parser never recurses that deep.
bool json_nested_deeper_than(std::string_view text, int limit);

}  // namespace sorvel

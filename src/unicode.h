#pragma once
// Unicode text as Sorvel needs it: UTF-8 and UTF-16 conversion and the few
// character properties the rules name (alphabetic, numeric, white space,
// upper and lower case, full lower case). The properties come from tables
// generated from one version of the Unicode data files, so every build
// answers alike.
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvel {

bool is_valid_utf8(std::string_view text);

// Decodes the code point at `pos` and moves `pos` past it; an invalid or cut
// sequence gives U+FFFD and moves one byte. At or past the end it gives
// U+FFFD and leaves `pos` at the end.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// A surrogate or a value past U+10FFFF is written as U+FFFD. utf8_to_u32,
// utf8_to_utf16 and to_lower read invalid UTF-8 as next_code_point does, so
// what they give is always valid.
void append_utf8(std::string& out, char32_t c);

// Calls `visit` with each code point of the text in order, read as
// next_code_point reads them.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) visit(next_code_point(text, pos));
}

// The number of code points, each invalid byte counting as one.
std::size_t char_count(std::string_view text);

std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

// The Unicode properties Alphabetic and White_Space; numeric is the general
// categories Nd, Nl and No.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_white_space(char32_t c);
// The Unicode properties Uppercase and Lowercase.
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
inline bool is_letter_or_digit(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}

// The full lower-case mapping (one character may become several).
std::string to_lower(std::string_view text);
void append_lower(std::string& out, char32_t c);
// The full upper-case mapping of one character (it may give several).
void append_upper(std::string& out, char32_t c);

// Without Unicode white space at both ends.
std::string_view trim(std::string_view text);

// Lengths and cuts in characters, each read as next_code_point reads it.
std::size_t count_code_points(std::string_view text);
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace sorvel

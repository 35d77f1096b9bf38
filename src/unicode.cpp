#include "unicode.h"

#include <algorithm>
#include <iterator>

#include "unicode_tables.inc"

namespace sorvel {

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr char32_t max_code_point = 0x10FFFF;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one well-formed sequence at `pos`. Refuses overlong forms, UTF-16
// surrogates and values past U+10FFFF, so every text that passes holds only
// Unicode scalar values and has one spelling of each.
bool decode(std::string_view text, std::size_t pos, char32_t& out, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    out = lead;
    length = 1;
    return true;
  }
  char32_t c = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    smallest = 0x10000;
  } else {
    return false;
  }
  if (text.size() - pos < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[pos + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < smallest || c > max_code_point || is_surrogate(c)) return false;
  out = c;
  return true;
}

template <std::size_t N>
bool in_ranges(const unicode_data::CodeRange (&ranges)[N], char32_t c) {
  const auto after =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t v, const unicode_data::CodeRange& r) { return v < r.first; });
  return after != std::begin(ranges) && c <= std::prev(after)->last;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    std::size_t length;
    if (!decode(text, pos, c, length)) return false;
    pos += length;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) {
    pos = text.size();
    return replacement;
  }
  char32_t c;
  std::size_t length;
  if (!decode(text, pos, c, length)) {
    ++pos;
    return replacement;
  }
  pos += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > max_code_point || is_surrogate(c)) c = replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);  // a surrogate left alone here becomes U+FFFD
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  });
  return out;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_ranges(unicode_data::alphabetic, c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(unicode_data::numeric, c);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return in_ranges(unicode_data::uppercase, c);
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return in_ranges(unicode_data::lowercase, c);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return in_ranges(unicode_data::white_space, c);
}

namespace {

template <std::size_t Runs, std::size_t Multi, std::size_t Pool>
void append_mapped(std::string& out, char32_t c, const unicode_data::LowerRun (&runs)[Runs],
                   const unicode_data::LowerMulti (&multi)[Multi], const char32_t (&pool)[Pool]) {
  const auto found =
      std::lower_bound(std::begin(multi), std::end(multi), c,
                       [](const unicode_data::LowerMulti& m, char32_t v) { return m.code < v; });
  if (found != std::end(multi) && found->code == c) {
    for (std::size_t k = 0; k < found->length; ++k) append_utf8(out, pool[found->start + k]);
    return;
  }
  const auto after =
      std::upper_bound(std::begin(runs), std::end(runs), c,
                       [](char32_t v, const unicode_data::LowerRun& r) { return v < r.first; });
  if (after != std::begin(runs)) {
    const auto& run = *std::prev(after);
    if (c <= run.last && (c - run.first) % run.stride == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta));
      return;
    }
  }
  append_utf8(out, c);
}

}  // namespace

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  append_mapped(out, c, unicode_data::lower_runs, unicode_data::lower_multi, unicode_data::lower_multi_pool);
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    return;
  }
  append_mapped(out, c, unicode_data::upper_runs, unicode_data::upper_multi, unicode_data::upper_multi_pool);
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
      ++pos;
      continue;
    }
    append_lower(out, next_code_point(text, pos));
  }
  return out;
}

// Only the ends are looked at: callers trim every field of large files.
std::string_view trim(std::string_view text) {
  auto ascii_space = [](unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
  std::size_t start = 0;
  while (start < text.size()) {
    const auto byte = static_cast<unsigned char>(text[start]);
    if (byte < 0x80) {
      if (!ascii_space(byte)) break;
      ++start;
      continue;
    }
    std::size_t next = start;
    if (!is_white_space(next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!ascii_space(byte)) break;
      --end;
      continue;
    }
    // The last character begins at most three continuation bytes back.
    std::size_t begin = end - 1;
    while (begin > start && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
      --begin;
    std::size_t after = begin;
    const char32_t c = next_code_point(text, after);
    if (after != end || !is_white_space(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

}  // namespace sorvel

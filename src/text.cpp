#include "text.h"

#include <utility>

#include "unicode.h"

namespace sorvel {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::vector<std::string> word_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (is_letter_or_digit(next_code_point(text, pos))) {
      // A letter or digit decoded cleanly, so its bytes are copied as they are.
      piece.append(text.substr(start, pos - start));
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::vector<std::string> split_words(std::string_view text) { return word_pieces(to_lower(text)); }

std::string fold_bengali_signs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case 0x09BC:
        break;
      case 0x09DC:
        append_utf8(out, 0x09A1);
        break;
      case 0x09DD:
        append_utf8(out, 0x09A2);
        break;
      case 0x09DF:
        append_utf8(out, 0x09AF);
        break;
      default:
        append_utf8(out, c);
    }
  });
  return out;
}

std::string slugify(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else if (is_letter_or_digit(c)) {
      append_utf8(out, c);
    } else {
      out.push_back('-');
    }
  });
  return out;
}

namespace {

// The first `count` characters of `text` that `keep` accepts.
template <class Keep>
std::string keep_first(std::string_view text, std::size_t count, Keep keep) {
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (pos < text.size() && kept < count) {
    const char32_t c = next_code_point(text, pos);
    if (keep(c)) {
      append_utf8(out, c);
      ++kept;
    }
  }
  return out;
}

}  // namespace

std::string keep_name_chars(std::string_view text, std::size_t count) {
  return keep_first(text, count, [](char32_t c) {
    return is_letter_or_digit(c) || c == ' ' || c == '-' || c == '_' || c == '.';
  });
}

std::string keep_printable_ascii(std::string_view text, std::size_t count) {
  return keep_first(text, count, [](char32_t c) { return c >= '!' && c <= '~'; });
}

std::string strip_control_chars(std::string_view text) {
  return keep_first(text, text.size(), [](char32_t c) { return c >= 0x20 && (c < 0x7F || c > 0x9F); });
}

std::string collect_heard_text(std::string_view text) {
  std::string out;
  for_each_code_point(text, [&](char32_t c) {
    if (is_letter_or_digit(c)) append_lower(out, c);
  });
  return out;
}

}  // namespace sorvel

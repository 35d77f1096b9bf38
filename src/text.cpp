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

std::vector<std::string> split_words(std::string_view text) {
  return word_pieces(to_lower(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string clean_fact_text(std::string_view text) {
  return clean_text_dropping(text, [](char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
  });
}

std::string clean_text_dropping(std::string_view text, bool (*dropped)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for_each_code_point(text, [&](char32_t c) {
    if (dropped(c)) return;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) {
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append_utf8(out, c);
  });
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

namespace {

bool has_secret_words(const std::vector<std::string>& words) {
  static constexpr std::string_view kWords[] = {"password",   "passwords", "passcode", "passwd", "pwd",
                                                "passphrase", "pin",       "secret",   "token",  "otp",
                                                "cvv",        "cvc",       "iban",     "ssn"};
  for (const auto& w : words) {
    for (auto k : kWords) {
      if (w == k) return true;
    }
  }
  static constexpr std::string_view kPhrases[] = {
      "api key",        "card number",   "credit card",   "debit card",  "social security", "bank account",
      "account number", "security code", "recovery code", "private key", "seed phrase",     "login code"};
  std::string joined = " ";
  for (const auto& w : words) joined += w + " ";
  for (auto p : kPhrases) {
    if (joined.find(" " + std::string(p) + " ") != std::string::npos) return true;
  }
  return false;
}

bool has_long_number(std::string_view text) {
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits >= 9) return true;
    } else if (c != ' ' && c != '-' && c != '.') {
      digits = 0;
    }
  }
  return false;
}

bool has_key_like_part(std::string_view text) {
  std::size_t count = 0;
  bool digit = false, letter = false, slash = false;
  auto judge = [&] { return count >= 20 && digit && letter && !slash; };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    if (is_white_space(c)) {
      if (judge()) return true;
      count = 0;
      digit = letter = slash = false;
      continue;
    }
    ++count;
    digit |= c >= U'0' && c <= U'9';
    letter |= (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c > 0xA9 && is_alphabetic(c));
    slash |= c == U'/' || c == U'\\';
  }
  return judge();
}

}  // namespace

bool is_private_fact(std::string_view text) {
  return has_secret_words(split_words(text)) || has_long_number(text) || has_key_like_part(text);
}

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

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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

std::string first_chars(std::string_view text, std::size_t count) {
  return keep_first(text, count, [](char32_t) { return true; });
}

std::string keep_name_chars(std::string_view text, std::size_t count) {
  return keep_first(text, count, [](char32_t c) {
    return is_letter_or_digit(c) || c == ' ' || c == '-' || c == '_' || c == '.';
  });
}

std::string keep_printable_ascii(std::string_view text, std::size_t count) {
  return keep_first(text, count, [](char32_t c) { return c >= '!' && c <= '~'; });
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view space = " \t\n\f\r";
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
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

bool json_nested_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A close with nothing open is broken JSON, never credit for more.
      --depth;
    }
  }
  return false;
}

}  // namespace sorvel

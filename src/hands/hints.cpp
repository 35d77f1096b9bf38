#include "hands/hints.h"

#include <vector>

#include "hands/words.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool is_hint_mark(char32_t c) {
  return c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069);
}

}  // namespace

std::string lower_first_letter(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  std::size_t pos = 0;
  if (pos < text.size()) append_lower(out, next_code_point(text, pos));
  while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
  return out;
}

std::string clean_hint_name(std::string_view text) {
  // The first "(" whose rest mentions Ctrl starts a shortcut note.
  for (std::size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
    if (text.find("Ctrl", open + 1) != std::string_view::npos) {
      text = text.substr(0, open);
      break;
    }
  }
  return clean_text_dropping(text, is_hint_mark);
}

std::string step_hint(std::string_view text, bool tab) {
  constexpr std::string_view kClickQuote = "Click \"";
  std::string hint;
  if (text.size() > kClickQuote.size() && text.starts_with(kClickQuote) && text.back() == '"') {
    const std::string name =
        clean_hint_name(text.substr(kClickQuote.size(), text.size() - kClickQuote.size() - 1));
    const auto name_words = split_white_space(name);
    if (!name_words.empty() && name_words.size() < 4 && contains_any_word(name_words.front(), words::risky)) {
      hint = lower_first_letter(name);
    } else {
      hint = "press \"" + name + "\"";
    }
  } else {
    hint = lower_first_letter(clean_hint_name(text));
  }
  return std::string(tab ? "Tab" : "Click here") + " to " + hint;
}

}  // namespace sorvel

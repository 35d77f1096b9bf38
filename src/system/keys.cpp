#include "system/keys.h"

#include <iterator>
#include <utility>

#include "unicode.h"

namespace sorvel {

namespace {

using Kind = Key::Kind;

struct KeyName {
  std::string_view name;
  Key key;
};

// Every name a chord may use for a key, in lower case.
constexpr KeyName key_names[] = {
    {"ctrl", Key::of(Kind::Ctrl)},
    {"control", Key::of(Kind::Ctrl)},
    {"alt", Key::of(Kind::Alt)},
    {"option", Key::of(Kind::Alt)},
    {"shift", Key::of(Kind::Shift)},
    {"win", Key::of(Kind::Win)},
    {"cmd", Key::of(Kind::Win)},
    {"meta", Key::of(Kind::Win)},
    {"super", Key::of(Kind::Win)},
    {"windows", Key::of(Kind::Win)},
    {"rctrl", Key::of(Kind::RightCtrl)},
    {"rightctrl", Key::of(Kind::RightCtrl)},
    {"ralt", Key::of(Kind::RightAlt)},
    {"altgr", Key::of(Kind::RightAlt)},
    {"rightalt", Key::of(Kind::RightAlt)},
    {"enter", Key::of(Kind::Enter)},
    {"return", Key::of(Kind::Enter)},
    {"tab", Key::of(Kind::Tab)},
    {"space", Key::of(Kind::Space)},
    {"spacebar", Key::of(Kind::Space)},
    {"esc", Key::of(Kind::Esc)},
    {"escape", Key::of(Kind::Esc)},
    {"backspace", Key::of(Kind::Backspace)},
    {"del", Key::of(Kind::Delete)},
    {"delete", Key::of(Kind::Delete)},
    {"ins", Key::of(Kind::Insert)},
    {"insert", Key::of(Kind::Insert)},
    {"home", Key::of(Kind::Home)},
    {"end", Key::of(Kind::End)},
    {"pgup", Key::of(Kind::PageUp)},
    {"pageup", Key::of(Kind::PageUp)},
    {"page up", Key::of(Kind::PageUp)},
    {"pgdn", Key::of(Kind::PageDown)},
    {"pagedown", Key::of(Kind::PageDown)},
    {"page down", Key::of(Kind::PageDown)},
    {"up", Key::of(Kind::Up)},
    {"arrowup", Key::of(Kind::Up)},
    {"down", Key::of(Kind::Down)},
    {"arrowdown", Key::of(Kind::Down)},
    {"left", Key::of(Kind::Left)},
    {"arrowleft", Key::of(Kind::Left)},
    {"right", Key::of(Kind::Right)},
    {"arrowright", Key::of(Kind::Right)},
    {"capslock", Key::of(Kind::CapsLock)},
    {"caps lock", Key::of(Kind::CapsLock)},
    {"prtsc", Key::of(Kind::PrintScreen)},
    {"printscreen", Key::of(Kind::PrintScreen)},
    {"print screen", Key::of(Kind::PrintScreen)},
    {"plus", Key::ch('+')},
};

constexpr std::string_view kind_names[] = {
    "Ctrl", "Alt",       "Shift",  "Win",      "RightCtrl",   "RightAlt", "Enter",  "Tab",      "Space",
    "Esc",  "Backspace", "Delete", "Insert",   "Home",        "End",      "PageUp", "PageDown", "Up",
    "Down", "Left",      "Right",  "CapsLock", "PrintScreen", "F",        "Char"};
static_assert(static_cast<std::size_t>(Kind::Char) + 1 == std::size(kind_names));

// "f" then an optional "+" and decimal digits: the function key's number when
// it is at least 1 and at most `highest`.
std::optional<std::uint8_t> function_key_number(std::string_view piece, unsigned highest) {
  if (piece.size() < 2 || piece[0] != 'f') return std::nullopt;
  std::string_view digits = piece.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(d - '0');
    if (value > highest) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  if (value < 1) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The one character of `text`, when it holds exactly one.
std::optional<char32_t> single_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t c = next_code_point(text, pos);
  if (pos != text.size()) return std::nullopt;
  return c;
}

std::optional<Key> key_from_piece(std::string_view piece) {
  const std::string name = to_lower(trim(piece));
  if (const auto c = single_character(name); c && *c >= '!' && *c <= '~') return Key::ch(*c);
  if (const auto n = function_key_number(name, 24)) return Key::f(*n);
  for (const auto& entry : key_names) {
    if (entry.name == name) return entry.key;
  }
  return std::nullopt;
}

std::vector<std::string_view> split_at_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

}  // namespace

Result<KeyChord> parse_key_chord(std::string_view text) {
  bool trailing_plus = false;
  if (text == "+") {
    text = {};
    trailing_plus = true;
  } else if (text.size() >= 2 && text.ends_with("++")) {
    text.remove_suffix(2);
    trailing_plus = true;
  }
  KeyChord chord;
  if (!text.empty()) {
    for (std::string_view piece : split_at_plus(text)) {
      const auto key = key_from_piece(piece);
      if (!key) {
        // The piece is echoed to the person; a broken byte in it must not make
        // the sentence itself invalid UTF-8.
        return fail("There is no key \"" + u32_to_utf8(utf8_to_u32(piece)) + "\".");
      }
      chord.push_back(*key);
    }
  }
  if (trailing_plus) chord.push_back(Key::ch('+'));
  if (chord.empty()) return fail("No key was named.");
  return chord;
}

std::optional<TalkKey> parse_talk_key(std::string_view text) {
  const auto pieces = split_at_plus(text);
  TalkKey key;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string modifier = to_lower(pieces[i]);
    if (modifier == "alt") {
      key.modifiers |= TalkKey::Alt;
    } else if (modifier == "ctrl") {
      key.modifiers |= TalkKey::Ctrl;
    } else if (modifier == "shift") {
      key.modifiers |= TalkKey::Shift;
    } else if (modifier == "win") {
      key.modifiers |= TalkKey::Win;
    } else {
      return std::nullopt;
    }
  }
  const std::string last = to_lower(pieces.back());
  const auto c = single_character(last);
  if (c && *c >= 'a' && *c <= 'z') {
    key.virtual_key = *c - 'a' + 'A';
  } else if (c && *c >= '0' && *c <= '9') {
    key.virtual_key = *c;
  } else if (last == "space") {
    key.virtual_key = 32;
  } else if (const auto n = function_key_number(last, 12)) {
    key.virtual_key = 111 + *n;
  } else {
    return std::nullopt;
  }
  if (key.modifiers == 0) return std::nullopt;
  return key;
}

std::string key_chord_text(const Key& key) {
  if (key.kind == Kind::F) return "F" + std::to_string(key.f_number);
  if (key.kind == Kind::Char) {
    std::string out;
    append_utf8(out, key.character);
    return out;
  }
  const auto index = static_cast<std::size_t>(key.kind);
  return std::string(index < std::size(kind_names) ? kind_names[index] : "Key");
}

std::string key_debug_text(const Key& key) {
  if (key.kind == Kind::F) return "F(" + std::to_string(key.f_number) + ")";
  if (key.kind == Kind::Char) {
    std::string out = "Char('";
    if (key.character == '\'' || key.character == '\\') out.push_back('\\');
    append_utf8(out, key.character);
    out += "')";
    return out;
  }
  const auto index = static_cast<std::size_t>(key.kind);
  return std::string(index < std::size(kind_names) ? kind_names[index] : "Key");
}

std::string chord_debug_text(const KeyChord& chord) {
  std::string out = "[";
  for (std::size_t i = 0; i < chord.size(); ++i) {
    if (i > 0) out += ", ";
    out += key_debug_text(chord[i]);
  }
  out += "]";
  return out;
}

}  // namespace sorvel

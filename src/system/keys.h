#pragma once
// Keys as Sorvel names them: one Key, a chord of keys pressed in order and
// released in reverse, and the talk key in its hot-key form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace sorvel {

struct Key {
  enum class Kind : std::uint8_t {
    Ctrl,
    Alt,
    Shift,
    Win,
    RightCtrl,
    RightAlt,
    Enter,
    Tab,
    Space,
    Esc,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    CapsLock,
    PrintScreen,
    F,
    Char
  };
  Kind kind = Kind::Ctrl;
  std::uint8_t f_number = 0;  // F1 to F24
  char32_t character = 0;     // Char

  static constexpr Key of(Kind k) { return Key{k, 0, 0}; }
  static constexpr Key f(std::uint8_t n) { return Key{Kind::F, n, 0}; }
  static constexpr Key ch(char32_t c) { return Key{Kind::Char, 0, c}; }
  bool operator==(const Key&) const = default;
};
static_assert(sizeof(Key) <= 8);

using KeyChord = std::vector<Key>;

// Hot-key flags as RegisterHotKey takes them.
struct TalkKey {
  static constexpr std::uint32_t Alt = 1, Ctrl = 2, Shift = 4, Win = 8;
  std::uint32_t modifiers = 0;
  std::uint32_t virtual_key = 0;
  bool operator==(const TalkKey&) const = default;
};

// "No key was named." or "There is no key \"piece\"." on failure.
[[nodiscard]] Result<KeyChord> parse_key_chord(std::string_view text);
std::optional<TalkKey> parse_talk_key(std::string_view text);

// A key's name as chords write it: Ctrl, Shift, Enter, F5, or the character.
std::string key_chord_text(const Key& key);

// The debug text the hands put into labels: Ctrl, F(5), Char('c'), [Ctrl, Char('c')].
std::string key_debug_text(const Key& key);
std::string chord_debug_text(const KeyChord& chord);

}  // namespace sorvel

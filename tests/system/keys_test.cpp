#include "system/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode.h"

namespace sorvel {
namespace {

using Kind = Key::Kind;

Key ch(char32_t c) {
  return Key::ch(c);
}
Key of(Kind k) {
  return Key::of(k);
}

TEST(ParseKeyChord, ReadsChordsAsWritten) {
  const std::vector<std::pair<std::string, KeyChord>> cases = {
      {"ctrl+shift+t", {of(Kind::Ctrl), of(Kind::Shift), ch('t')}},
      {"Ctrl + C", {of(Kind::Ctrl), ch('c')}},  // pieces are trimmed and lower-cased
      {"ctrl++", {of(Kind::Ctrl), ch('+')}},
      {"+", {ch('+')}},
      {"++", {ch('+')}},
      {"ctrl+plus", {of(Kind::Ctrl), ch('+')}},
      {"shift+ctrl++", {of(Kind::Shift), of(Kind::Ctrl), ch('+')}},
      {"f12", {Key::f(12)}},
      {"F1", {Key::f(1)}},
      {"f01", {Key::f(1)}},
      {"f24", {Key::f(24)}},
      {"alt+F4", {of(Kind::Alt), Key::f(4)}},
      {"f", {ch('f')}},
      {"ctrl+1", {of(Kind::Ctrl), ch('1')}},
      {"!", {ch('!')}},
      {"~", {ch('~')}},
      {"Win+D", {of(Kind::Win), ch('d')}},
      {"PAGE UP", {of(Kind::PageUp)}},
      {"\u00A0ctrl\u3000+\ta ", {of(Kind::Ctrl), ch('a')}},  // any Unicode white space is trimmed
      {"ctrl+\u212A", {of(Kind::Ctrl), ch('k')}},            // the Kelvin sign lowers to k
      {"a+a", {ch('a'), ch('a')}},
  };
  for (const auto& [text, chord] : cases) {
    const auto parsed = parse_key_chord(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, chord) << text << " gave " << chord_debug_text(*parsed);
  }
}

TEST(ParseKeyChord, KnowsEveryKeyName) {
  const std::vector<std::pair<std::string, Key>> names = {
      {"ctrl", of(Kind::Ctrl)},
      {"control", of(Kind::Ctrl)},
      {"alt", of(Kind::Alt)},
      {"option", of(Kind::Alt)},
      {"shift", of(Kind::Shift)},
      {"win", of(Kind::Win)},
      {"cmd", of(Kind::Win)},
      {"meta", of(Kind::Win)},
      {"super", of(Kind::Win)},
      {"windows", of(Kind::Win)},
      {"rctrl", of(Kind::RightCtrl)},
      {"rightctrl", of(Kind::RightCtrl)},
      {"ralt", of(Kind::RightAlt)},
      {"altgr", of(Kind::RightAlt)},
      {"rightalt", of(Kind::RightAlt)},
      {"enter", of(Kind::Enter)},
      {"return", of(Kind::Enter)},
      {"tab", of(Kind::Tab)},
      {"space", of(Kind::Space)},
      {"spacebar", of(Kind::Space)},
      {"esc", of(Kind::Esc)},
      {"escape", of(Kind::Esc)},
      {"backspace", of(Kind::Backspace)},
      {"del", of(Kind::Delete)},
      {"delete", of(Kind::Delete)},
      {"ins", of(Kind::Insert)},
      {"insert", of(Kind::Insert)},
      {"home", of(Kind::Home)},
      {"end", of(Kind::End)},
      {"pgup", of(Kind::PageUp)},
      {"pageup", of(Kind::PageUp)},
      {"page up", of(Kind::PageUp)},
      {"pgdn", of(Kind::PageDown)},
      {"pagedown", of(Kind::PageDown)},
      {"page down", of(Kind::PageDown)},
      {"up", of(Kind::Up)},
      {"arrowup", of(Kind::Up)},
      {"down", of(Kind::Down)},
      {"arrowdown", of(Kind::Down)},
      {"left", of(Kind::Left)},
      {"arrowleft", of(Kind::Left)},
      {"right", of(Kind::Right)},
      {"arrowright", of(Kind::Right)},
      {"capslock", of(Kind::CapsLock)},
      {"caps lock", of(Kind::CapsLock)},
      {"prtsc", of(Kind::PrintScreen)},
      {"printscreen", of(Kind::PrintScreen)},
      {"print screen", of(Kind::PrintScreen)},
      {"plus", ch('+')},
  };
  for (const auto& [name, key] : names) {
    const auto parsed = parse_key_chord(name);
    ASSERT_TRUE(parsed.has_value()) << name;
    EXPECT_EQ(*parsed, KeyChord{key}) << name;
  }
}

TEST(ParseKeyChord, NamesThePieceItCannotRead) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "No key was named."},
      {"  ", "There is no key \"  \"."},
      {"ctrl++a", "There is no key \"\"."},  // the empty piece between the two "+"
      {"ctrl+", "There is no key \"\"."},
      {"f0", "There is no key \"f0\"."},
      {"F25", "There is no key \"F25\"."},
      {"f999999999999", "There is no key \"f999999999999\"."},
      {"ctrl+ Foo ", "There is no key \" Foo \"."},  // as written: untrimmed, in its own case
      {"é", "There is no key \"é\"."},
      {"ctrl+😀", "There is no key \"😀\"."},
      {"ctrl+ক", "There is no key \"ক\"."},
      {"page  up", "There is no key \"page  up\"."},
      {"İ", "There is no key \"İ\"."},  // lowers to two characters
      // A "+" always separates keys, so this is f and then a key "12".
      {"f+12", "There is no key \"12\"."},
      {"ctrl+\xFF", "There is no key \"\uFFFD\"."},
  };
  for (const auto& [text, sentence] : cases) {
    const auto parsed = parse_key_chord(text);
    ASSERT_FALSE(parsed.has_value()) << text << " gave " << chord_debug_text(*parsed);
    EXPECT_EQ(parsed.error(), sentence) << text;
    EXPECT_TRUE(is_valid_utf8(parsed.error())) << text;
  }
}

TEST(ParseTalkKey, NeedsAModifierAndOneKnownKey) {
  const std::vector<std::pair<std::string, std::optional<TalkKey>>> cases = {
      {"Ctrl+Space", TalkKey{TalkKey::Ctrl, 32}},
      {"ctrl+space", TalkKey{TalkKey::Ctrl, 32}},
      {"win+alt+k", TalkKey{TalkKey::Win | TalkKey::Alt, 75}},
      {"CTRL+ALT+M", TalkKey{TalkKey::Ctrl | TalkKey::Alt, 'M'}},
      {"ctrl+shift+1", TalkKey{TalkKey::Ctrl | TalkKey::Shift, '1'}},
      {"ctrl+ctrl+a", TalkKey{TalkKey::Ctrl, 'A'}},
      {"alt+f1", TalkKey{TalkKey::Alt, 112}},
      {"shift+F12", TalkKey{TalkKey::Shift, 123}},
      {"ctrl+\u212A", TalkKey{TalkKey::Ctrl, 'K'}},
      {"ctrl + space", std::nullopt},  // no trimming here
      {"ctrl+f13", std::nullopt},
      {"ctrl+f0", std::nullopt},
      {"space", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
      {"control+a", std::nullopt},
      {"ctrl+enter", std::nullopt},
      {"ctrl+", std::nullopt},
      {"+a", std::nullopt},
      {"ctrl+ab", std::nullopt},
      {"ctrl+é", std::nullopt},
      {"ctrl+!", std::nullopt},
      {"ctrl+\xFF", std::nullopt},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(parse_talk_key(text), key) << text;
}

TEST(KeyDebugText, NamesEachKind) {
  const std::vector<std::pair<Key, std::string>> cases = {
      {of(Kind::Ctrl), "Ctrl"},
      {of(Kind::Alt), "Alt"},
      {of(Kind::Shift), "Shift"},
      {of(Kind::Win), "Win"},
      {of(Kind::RightCtrl), "RightCtrl"},
      {of(Kind::RightAlt), "RightAlt"},
      {of(Kind::Enter), "Enter"},
      {of(Kind::Tab), "Tab"},
      {of(Kind::Space), "Space"},
      {of(Kind::Esc), "Esc"},
      {of(Kind::Backspace), "Backspace"},
      {of(Kind::Delete), "Delete"},
      {of(Kind::Insert), "Insert"},
      {of(Kind::Home), "Home"},
      {of(Kind::End), "End"},
      {of(Kind::PageUp), "PageUp"},
      {of(Kind::PageDown), "PageDown"},
      {of(Kind::Up), "Up"},
      {of(Kind::Down), "Down"},
      {of(Kind::Left), "Left"},
      {of(Kind::Right), "Right"},
      {of(Kind::CapsLock), "CapsLock"},
      {of(Kind::PrintScreen), "PrintScreen"},
      {Key::f(5), "F(5)"},
      {Key::f(24), "F(24)"},
      {ch('c'), "Char('c')"},
      {ch('+'), "Char('+')"},
      {ch('\''), "Char('\\'')"},
      {ch('\\'), "Char('\\\\')"},
      {ch(U'\u0995'), "Char('\u0995')"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(key_debug_text(key), text);
}

TEST(KeyChordText, NamesKeysAsChordsWriteThem) {
  const std::vector<std::pair<Key, std::string>> cases = {
      {of(Kind::Ctrl), "Ctrl"},
      {of(Kind::Shift), "Shift"},
      {of(Kind::PageDown), "PageDown"},
      {Key::f(12), "F12"},
      {ch('c'), "c"},
      {ch('+'), "+"},
      {ch(U'\u0995'), "\u0995"},
      {of(Kind::RightAlt), "RightAlt"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(key_chord_text(key), text);
  // What it writes reads back as the same key.
  for (const auto& [key, text] : cases) {
    if (key.kind == Kind::Char && (key.character == '+' || key.character > 0x7F)) continue;
    EXPECT_EQ(parse_key_chord(text), KeyChord{key}) << text;
  }
}

TEST(ChordDebugText, ListsTheKeysInOrder) {
  EXPECT_EQ(chord_debug_text({of(Kind::Ctrl), ch('c')}), "[Ctrl, Char('c')]");
  EXPECT_EQ(chord_debug_text({Key::f(5)}), "[F(5)]");
  EXPECT_EQ(chord_debug_text({}), "[]");
  EXPECT_EQ(chord_debug_text(*parse_key_chord("ctrl+shift++")), "[Ctrl, Shift, Char('+')]");
}

}  // namespace
}  // namespace sorvel

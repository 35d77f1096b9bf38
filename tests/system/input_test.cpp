#include "system/input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "system/input_watch.h"

namespace sorvel {
namespace {

using Kind = Key::Kind;

// A scripted system: a US-like layout, a desktop and a send that takes as
// many records as each call is told to.
class ScriptedBackend final : public InjectionBackend {
 public:
  ScreenRect desk{0, 0, 1920, 1080};
  bool swapped = false;
  std::map<char16_t, std::int16_t> layout{{u'!', 0x0131}, {u'@', 0x0132},      {u' ', 0x0020},
                                          {u';', 0x00BA}, {u'\u20AC', 0x0645}, {char16_t{0xD83D}, 0x0158}};
  std::vector<std::uint32_t> taken;  // per send; missing entries take everything
  std::vector<std::vector<InputRecord>> sends;
  std::vector<std::size_t> notes_before_send;  // how many sends had happened at each note
  mutable std::vector<char16_t> asked;

  ScreenRect virtual_desktop() const override { return desk; }
  bool buttons_swapped() const override { return swapped; }
  std::uint16_t scan_code(std::uint16_t vk) const override { return static_cast<std::uint16_t>(vk + 0x100); }
  std::int16_t key_scan(char16_t unit) const override {
    asked.push_back(unit);
    auto it = layout.find(unit);
    return it == layout.end() ? std::int16_t{-1} : it->second;
  }
  // The hooks' liveness mark, kept as the Windows backend keeps it; no hook
  // ever sees these sends, so only withdrawals clear it.
  OwnInputMark mark;
  OwnInputMark::Ticket ticket;
  void note_own_input() override {
    notes_before_send.push_back(sends.size());
    ticket = mark.note(Instant{});
  }
  void withdraw_own_input() override { mark.withdraw(ticket); }
  std::uint32_t send(std::span<const InputRecord> records) override {
    sends.emplace_back(records.begin(), records.end());
    const std::size_t i = sends.size() - 1;
    return i < taken.size() ? taken[i] : static_cast<std::uint32_t>(records.size());
  }
};

using IA = InputAction;

using VKs = std::vector<std::uint16_t>;

TEST(KeyToVirtualKeys, NamedKeysAndCharacters) {
  ScriptedBackend b;
  const std::vector<std::pair<Key, std::optional<VKs>>> cases = {
      {Key::of(Kind::Ctrl), VKs{17}},
      {Key::of(Kind::Alt), VKs{18}},
      {Key::of(Kind::Shift), VKs{16}},
      {Key::of(Kind::Win), VKs{91}},
      {Key::of(Kind::RightCtrl), VKs{163}},
      {Key::of(Kind::RightAlt), VKs{165}},
      {Key::of(Kind::Enter), VKs{13}},
      {Key::of(Kind::Tab), VKs{9}},
      {Key::of(Kind::Space), VKs{32}},
      {Key::of(Kind::Esc), VKs{27}},
      {Key::of(Kind::Backspace), VKs{8}},
      {Key::of(Kind::Delete), VKs{46}},
      {Key::of(Kind::Insert), VKs{45}},
      {Key::of(Kind::Home), VKs{36}},
      {Key::of(Kind::End), VKs{35}},
      {Key::of(Kind::PageUp), VKs{33}},
      {Key::of(Kind::PageDown), VKs{34}},
      {Key::of(Kind::Up), VKs{38}},
      {Key::of(Kind::Down), VKs{40}},
      {Key::of(Kind::Left), VKs{37}},
      {Key::of(Kind::Right), VKs{39}},
      {Key::of(Kind::CapsLock), VKs{20}},
      {Key::of(Kind::PrintScreen), VKs{44}},
      {Key::f(1), VKs{112}},
      {Key::f(12), VKs{123}},
      {Key::f(24), VKs{135}},
      {Key::f(0), std::nullopt},  // F0 and F25 would name unrelated keys
      {Key::f(25), std::nullopt},
      {Key::ch(U'A'), VKs{65}},
      {Key::ch(U'a'), VKs{65}},
      {Key::ch(U'z'), VKs{90}},
      {Key::ch(U'0'), VKs{48}},
      {Key::ch(U'9'), VKs{57}},
      {Key::ch(U'!'), VKs{16, 49}},  // Shift then the 1 key
      {Key::ch(U';'), VKs{0xBA}},
      {Key::ch(U'\u20AC'), VKs{17, 18, 69}},    // AltGr layouts: Ctrl, Alt, then Shift
      {Key::ch(U'\u00E9'), std::nullopt},       // not on this layout
      {Key::ch(U'\U0001F600'), VKs{16, 0x58}},  // asked by its high surrogate
      {Key::ch(0xD800), std::nullopt},          // no character at all
  };
  for (const auto& [key, want] : cases) {
    EXPECT_EQ(key_to_virtual_keys(key, b), want) << key_debug_text(key);
  }
  b.asked.clear();
  (void)key_to_virtual_keys(Key::ch(U'\U0001F600'), b);
  EXPECT_EQ(b.asked, (std::vector<char16_t>{char16_t{0xD83D}}));
}

TEST(InputRecords, ExtendedKeysAreExactlyTheNavigationSet) {
  const std::vector<std::uint16_t> extended = {33, 34, 35, 36, 37, 38, 39, 40, 44, 45, 46, 91, 163, 165};
  for (std::uint16_t vk = 0; vk < 256; ++vk) {
    const bool want = std::find(extended.begin(), extended.end(), vk) != extended.end();
    EXPECT_EQ(is_extended_key(vk), want) << vk;
  }
}

TEST(InputRecords, AbsoluteMoveHitsThePixelCentre) {
  struct Case {
    std::int32_t pixel, origin, extent, want;
  } cases[] = {
      {0, 0, 1920, 32768 / 1920},  // left edge: not 0
      {1919, 0, 1920, 65518},      // right-most pixel stays below 65536
      {960, 0, 1920, 32785},
      {-1920, -1920, 3840, 32768 / 3840},  // a monitor left of the main one
      {0, -1920, 3840, 32776},
      {-1921, -1920, 3840, -8},  // left of the desktop goes below 0
      {-1, 0, 40000, 0},         // -0.8 truncates toward zero, not down to -1
      {5, 0, 1, 360448},         // a side below 2 counts as 1
      {5, 0, 0, 360448},
      {INT32_MAX, INT32_MIN, 1, INT32_MAX},  // far outside saturates instead of overflowing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(absolute_coordinate(c.pixel, c.origin, c.extent), c.want)
        << c.pixel << " on " << c.origin << "+" << c.extent;
  }
  ScriptedBackend b;
  b.desk = {-1280, -200, 3200, 1280};
  auto plan = plan_input(IA::move_to(100, 300), b);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->records.size(), 1u);
  const InputRecord& r = plan->records[0];
  EXPECT_EQ(r.type, InputRecord::Type::Mouse);
  EXPECT_EQ(r.x, absolute_coordinate(100, -1280, 3200));
  EXPECT_EQ(r.y, absolute_coordinate(300, -200, 1280));
  EXPECT_EQ(r.flags, mouse_flags::move | mouse_flags::absolute | mouse_flags::virtual_desk);
  EXPECT_EQ(r.wheel, 0);
}

TEST(InputRecords, KeysGoDownInOrderAndUpInReverse) {
  ScriptedBackend b;
  auto down = plan_input(IA::press_key(Key::ch(U'!')), b);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->records,
            (std::vector<InputRecord>{InputRecord::key(16, 0x110, 0), InputRecord::key(49, 0x131, 0)}));
  EXPECT_EQ(down->undo, (std::vector<InputRecord>{InputRecord::key(49, 0x131, key_flags::key_up),
                                                  InputRecord::key(16, 0x110, key_flags::key_up)}));
  auto up = plan_input(IA::release_key(Key::ch(U'!')), b);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->records, down->undo);
  EXPECT_TRUE(up->undo.empty());

  auto home = plan_input(IA::press_key(Key::of(Kind::Home)), b);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->records, (std::vector<InputRecord>{InputRecord::key(36, 0x124, key_flags::extended)}));
  auto ralt = plan_input(IA::release_key(Key::of(Kind::RightAlt)), b);
  ASSERT_TRUE(ralt);
  EXPECT_EQ(
      ralt->records,
      (std::vector<InputRecord>{InputRecord::key(165, 0x1A5, key_flags::extended | key_flags::key_up)}));

  EXPECT_EQ(plan_input(IA::press_key(Key::ch(U'\u00E9')), b).error(), "This keyboard has no such key.");
  EXPECT_EQ(plan_input(IA::release_key(Key::ch(U'\u00E9')), b).error(), "This keyboard has no such key.");
}

TEST(InputRecords, TypedCharactersAreUnicodeUnits) {
  ScriptedBackend b;
  const std::uint32_t down = key_flags::unicode, up = key_flags::unicode | key_flags::key_up;
  const std::vector<std::pair<char32_t, std::vector<char16_t>>> cases = {
      {U'a', {u'a'}},
      {U'\u0995', {u'\u0995'}},  // Bengali ka
      {U'\uFFFF', {u'\uFFFF'}},
      {U'\U0001F600', {char16_t{0xD83D}, char16_t{0xDE00}}},  // an emoji: a surrogate pair
      {U'\U00010000', {char16_t{0xD800}, char16_t{0xDC00}}},
      {U'\U0010FFFF', {char16_t{0xDBFF}, char16_t{0xDFFF}}},
  };
  for (const auto& [c, units] : cases) {
    auto plan = plan_input(IA::type_char(c), b);
    ASSERT_TRUE(plan) << static_cast<std::uint32_t>(c);
    std::vector<InputRecord> records, undo;
    for (char16_t u : units) {
      records.push_back(InputRecord::key(0, u, down));
      records.push_back(InputRecord::key(0, u, up));
      undo.push_back(InputRecord::key(0, u, up));
    }
    EXPECT_EQ(plan->records, records) << static_cast<std::uint32_t>(c);
    EXPECT_EQ(plan->undo, undo) << static_cast<std::uint32_t>(c);
  }
  for (char32_t bad : {char32_t{0xD83D}, char32_t{0xDE00}, char32_t{0x110000}}) {
    EXPECT_EQ(plan_input(IA::type_char(bad), b).error(), "This keyboard has no such key.")
        << static_cast<std::uint32_t>(bad);
  }
}

TEST(InputRecords, ButtonsFollowTheSwapAndTheWheelTurnsInSteps) {
  struct Case {
    bool down;
    MouseButton button;
    bool swapped;
    std::uint32_t flag;
  } cases[] = {
      {true, MouseButton::Left, false, mouse_flags::left_down},
      {false, MouseButton::Left, false, mouse_flags::left_up},
      {true, MouseButton::Right, false, mouse_flags::right_down},
      {false, MouseButton::Right, false, mouse_flags::right_up},
      {true, MouseButton::Left, true, mouse_flags::right_down},
      {false, MouseButton::Left, true, mouse_flags::right_up},
      {true, MouseButton::Right, true, mouse_flags::left_down},
      {false, MouseButton::Right, true, mouse_flags::left_up},
      {true, MouseButton::Middle, true, mouse_flags::middle_down},
      {false, MouseButton::Middle, false, mouse_flags::middle_up},
  };
  for (const auto& c : cases) {
    ScriptedBackend b;
    b.swapped = c.swapped;
    auto plan = plan_input(c.down ? IA::button_down(c.button) : IA::button_up(c.button), b);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->records, (std::vector<InputRecord>{InputRecord::mouse(0, 0, 0, c.flag)}))
        << static_cast<int>(c.button) << (c.down ? " down" : " up") << (c.swapped ? " swapped" : "");
    EXPECT_TRUE(plan->undo.empty());
  }
  ScriptedBackend b;
  for (auto [notches, data] : {std::pair{1, 120}, {-3, -360}, {0, 0}, {INT32_MAX, INT32_MAX}}) {
    auto plan = plan_input(IA::wheel(notches), b);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->records, (std::vector<InputRecord>{InputRecord::mouse(0, 0, data, mouse_flags::wheel)}))
        << notches;
  }
}

TEST(InjectInput, PartialSendsAreUndone) {
  struct Case {
    const char* name;
    InputAction action;
    std::vector<std::uint32_t> taken;
    bool ok;
    std::size_t sends;  // 2 when the undo list went out
    bool marked;        // own input still waits for a hook afterwards
  } cases[] = {
      {"all taken", IA::press_key(Key::ch(U'!')), {2}, true, 1, true},
      {"part of a chord", IA::press_key(Key::ch(U'!')), {1}, false, 2, true},
      {"none of a chord", IA::press_key(Key::ch(U'!')), {0}, false, 1, false},
      {"half an emoji", IA::type_char(U'\U0001F600'), {3}, false, 2, true},
      {"an emoji and a refused undo", IA::type_char(U'\U0001F600'), {3, 0}, false, 2, true},
      {"part of a release", IA::release_key(Key::ch(U'!')), {1}, false, 1, true},  // nothing to undo
      {"a refused move", IA::move_to(1, 1), {0}, false, 1, false},
  };
  for (const auto& c : cases) {
    ScriptedBackend b;
    b.taken = c.taken;
    Done outcome = inject_input(c.action, b);
    EXPECT_EQ(outcome.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(outcome.error(), "Windows did not take the input.") << c.name;
    }
    ASSERT_EQ(b.sends.size(), c.sends) << c.name;
    // Own input is marked before every send, so the hooks' liveness check
    // counts from it.
    std::vector<std::size_t> notes;
    for (std::size_t i = 0; i < c.sends; ++i) notes.push_back(i);
    EXPECT_EQ(b.notes_before_send, notes) << c.name;
    if (c.sends == 2) {
      auto plan = plan_input(c.action, b);
      EXPECT_EQ(b.sends[1], plan->undo) << c.name;
    }
    // A mark left for input Windows never took would make the watch look
    // dead half a second later and refuse every later turn.
    EXPECT_EQ(b.mark.overdue(Instant{} + OwnInputMark::grace), c.marked) << c.name;
  }
  ScriptedBackend b;
  EXPECT_EQ(inject_input(IA::press_key(Key::ch(U'\u00E9')), b).error(), "This keyboard has no such key.");
  EXPECT_TRUE(b.sends.empty());
  EXPECT_TRUE(b.notes_before_send.empty());
}

TEST(OwnInputMark, AWithdrawnNoteTakesBackOnlyItself) {
  const Instant t0{};
  const Instant late = t0 + OwnInputMark::grace;
  OwnInputMark mark;
  mark.withdraw(mark.note(t0));
  EXPECT_FALSE(mark.overdue(late));

  // Input sent earlier and not yet seen keeps the mark when a later send is
  // refused.
  (void)mark.note(t0);
  mark.withdraw(mark.note(t0 + std::chrono::milliseconds(10)));
  EXPECT_TRUE(mark.overdue(late));

  // A ticket of a mark the hooks already cleared leaves the next mark alone.
  const auto old = mark.note(t0);
  mark.seen();
  (void)mark.note(t0);
  mark.withdraw(old);
  EXPECT_TRUE(mark.overdue(late));
  mark.seen();
  EXPECT_FALSE(mark.overdue(late));
}

}  // namespace
}  // namespace sorvel

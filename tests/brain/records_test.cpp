#include "brain/records.h"

#include <gtest/gtest.h>

namespace sorvel::testing {
namespace {

TEST(KeyChordTest, DeletingAlwaysAndEnterWhenItMaySend) {
  const Key ctrl = Key::of(Key::Kind::Ctrl), shift = Key::of(Key::Kind::Shift),
            enter = Key::of(Key::Kind::Enter), del = Key::of(Key::Kind::Delete),
            back = Key::of(Key::Kind::Backspace), a = Key::ch(U'a');
  struct Case {
    KeyChord keys;
    bool messaging, risky, asks;
  } cases[] = {
      {{ctrl, a}, false, false, false},    {{del}, false, false, true},  {{shift, back}, false, false, true},
      {{enter}, false, false, false},      {{enter}, true, false, true}, {{enter}, false, true, true},
      {{ctrl, enter}, false, false, true}, {{a}, true, true, false},     {{}, true, true, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(key_chord_test(cases[i].keys, cases[i].messaging, cases[i].risky), cases[i].asks)
        << "case " << i;
}

TEST(SizeRowsText, NamesQuotedAndCutToThirtyCharacters) {
  const std::vector<UiElement> rows = {
      {"button", "Save", {}, {}, {}},
      {"link", std::string(40, 'x'), {}, {}, {}},
      {"tab", "\u0995\u0996\u0997 " + std::string(30, 'y'), {}, {}, {}},
      {"text", "", {}, {}, {}},
  };
  EXPECT_EQ(size_rows_text(rows),
            (std::vector<std::string>{"\"Save\"", "\"" + std::string(30, 'x') + "\"",
                                      "\"\u0995\u0996\u0997 " + std::string(26, 'y') + "\"", "\"\""}));
}

}  // namespace
}  // namespace sorvel::testing

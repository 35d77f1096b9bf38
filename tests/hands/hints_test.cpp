#include "hands/hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

struct HintCase {
  std::string text;
  bool tab;
  std::string hint;
};

TEST(StepHint, SamplesAndEdges) {
  const std::vector<HintCase> cases = {
      // The samples the pictures command draws.
      {"Click \"Send\"", true, "Tab to send"},
      {"Click \"Send (Ctrl-Enter)\"", true, "Tab to send"},
      {"Click \"Delete all\"", false, "Click here to delete all"},
      {"Click \"\u0986\u09ae\u09bf \U0001F600\"", false,
       "Click here to press \"\u0986\u09ae\u09bf \U0001F600\""},
      // Four words or more are a thing to press, even after a risky verb.
      {"Click \"Send the report to the whole team\"", false,
       "Click here to press \"Send the report to the whole team\""},
      {"Click \"Send the report\"", false, "Click here to send the report"},
      {"Click \"\"", false, "Click here to press \"\""},
      {"Click \"Save", false, "Click here to click \"Save"},
      {"Click \"", false, "Click here to click \""},
      {"Click \"Open\"", false, "Click here to press \"Open\""},
      // "sign out" takes two words, and one word is all that is tested.
      {"Click \"Sign out\"", false, "Click here to press \"Sign out\""},
      {"Click \"Sign\u200f out\u200b\"", false, "Click here to press \"Sign out\""},
      {"Click \"De\u200blete\"", false, "Click here to delete"},
      {"Click \"  Post\t\nnow \"", false, "Click here to post now"},
      {"Type the address", true, "Tab to type the address"},
      {"Press Enter (then wait)", false, "Click here to press Enter (then wait)"},
      {"", false, "Click here to "},
  };
  for (const auto& c : cases) EXPECT_EQ(step_hint(c.text, c.tab), c.hint) << c.text;
}

TEST(CleanHintName, CutsTheShortcutNoteAndCleans) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Save (Ctrl+S)", "Save"},
      {"Save (as) copy (Ctrl+Shift+S)", "Save"},  // the first "(" with Ctrl after it
      {"Print (preview)", "Print (preview)"},
      {"Copy (ctrl+c)", "Copy (ctrl+c)"},
      {"Ctrl (key)", "Ctrl (key)"},
      {"a\x01"
       "b\u0085c",
       "a b c"},
      {"\u202ax\u2060y\u2069", "xy"},
      {"  many   spaces\u3000here ", "many spaces here"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(clean_hint_name(text), want) << text;
}

TEST(LowerFirstLetter, FullMappingOfTheFirstCharacterOnly) {
  EXPECT_EQ(lower_first_letter(""), "");
  EXPECT_EQ(lower_first_letter("ABC"), "aBC");
  EXPECT_EQ(lower_first_letter("\u0130stanbul"), "i\u0307stanbul");
  EXPECT_EQ(lower_first_letter("\u0395\u039b"), "\u03b5\u039b");
  EXPECT_EQ(lower_first_letter("1A"), "1A");
}

}  // namespace
}  // namespace sorvel

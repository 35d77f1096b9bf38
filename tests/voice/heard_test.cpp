#include "voice/heard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sorvel {
namespace {

TEST(HeardWords, Normalise) {
  const std::pair<const char*, const char*> cases[] = {
      {"(applause)", ""},
      {"\u266A \u266A", ""},
      {"(music) hello [laughs]", "hello"},
      {"*waves* hi", "waves hi"},
      {"(a [b) c] d", "d"},  // one counter for both kinds: "]" closes "("
      {")) hi (", "hi"},     // never below 0, and an open caption runs to the end
      {"  Hello \t  World \n", "Hello World"},
      {"হেই সোরভেল", "hey Sorvel"},
      {"থামো", "stop"},
      {"থামো।", "stop"},
      {"«সোরভেল»", "«সোরভেল»"},  // only ASCII punctuation and the danda are stripped
      {"(হেই) সোরভেল, খোলো", "Sorvel খোলো"},
      {"আমি", "আমি"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalise_heard(text), expected) << text;
}

TEST(HeardWords, BengaliKeywordsRowByRow) {
  const std::pair<const char*, const char*> rows[] = {
      {"সোরভেল", "Sorvel"}, {"শোরভেল", "Sorvel"}, {"সোরবেল", "Sorvel"}, {"সুরভেল", "Sorvel"},
      {"সোরভাল", "Sorvel"}, {"সোরভিল", "Sorvel"}, {"হে", "hey"},        {"হেই", "hey"},
      {"হাই", "hi"},        {"ওকে", "okay"},      {"থামো", "stop"},     {"থামুন", "stop"},
      {"থাম", "stop"},      {"স্টপ", "stop"},      {"বাই", "bye"},       {"বিদায়", "bye"},
      {"দাঁড়াও", "wait"},    {"চুপ", "quiet"},
  };
  for (const auto& [bengali, english] : rows) {
    const std::string word = bengali;
    EXPECT_EQ(bengali_keyword(word), english) << word;
    EXPECT_EQ(bengali_keyword(word + "।"), english) << word << " with a danda";
    EXPECT_EQ(bengali_keyword("\"" + word + "!?"), english) << word << " in ASCII punctuation";
    EXPECT_EQ(bengali_keyword("..." + word + "।।"), english) << word << " in both";
    EXPECT_EQ(normalise_heard("(" + word + ") " + word + ","), english) << word << " in a text";
  }
  // The nukta: the letter with the sign written apart, and the sign alone.
  EXPECT_EQ(bengali_keyword("দাঁড\u09BCাও"), "wait");
  EXPECT_EQ(bengali_keyword("দাঁ\u09DCাও"), "wait");
  EXPECT_EQ(bengali_keyword("বিদা\u09AF\u09BC"), "bye");
  EXPECT_EQ(bengali_keyword("বিদা\u09DF"), "bye");
  EXPECT_EQ(bengali_keyword("চু\u09BCপ"), "quiet");
  // The five near forms are each one sign from the name.
  for (const char* near : {"শোরভেল", "সোরবেল", "সুরভেল", "সোরভাল", "সোরভিল"}) {
    EXPECT_EQ(edit_distance(near, "সোরভেল"), 1u) << near;
  }
  // Not Bengali, or Bengali but not a keyword.
  EXPECT_EQ(bengali_keyword("stop"), std::nullopt);
  EXPECT_EQ(bengali_keyword("।।"), std::nullopt);
  EXPECT_EQ(bengali_keyword(""), std::nullopt);
  EXPECT_EQ(bengali_keyword("থামোথামো"), std::nullopt);
  EXPECT_EQ(bengali_keyword("x থামো"), std::nullopt);
}

TEST(HeardWords, HeardFormsAndDistance) {
  EXPECT_EQ(heard_words("Sorvel! — Open  NOTEPAD."), (std::vector<std::string>{"sorvel", "open", "notepad"}));
  EXPECT_TRUE(heard_words(" ... ").empty());
  EXPECT_EQ(edit_distance("", ""), 0u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  EXPECT_EQ(edit_distance("abc", ""), 3u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(edit_distance("sorrel", "sorvel"), 1u);
  EXPECT_EQ(edit_distance("হাই", "hi"), 3u);  // characters, not bytes
}

struct WakeCase {
  const char* text;
  std::optional<std::string> match;  // match_name_after_greeting
  std::optional<std::string> found;  // find_wake_word
};

TEST(HeardWords, WakePhrase) {
  const WakeCase cases[] = {
      // k = 2: greeting and name
      {"Hey, Sorvel! Open Notepad.", "Open Notepad.", "Open Notepad."},
      {"hey sorrel open mail", "open mail", "open mail"},
      {"ok sorvelly open mail", "open mail", "open mail"},
      {"hi sorv open mail", "open mail", "open mail"},
      {"hey sorting open", std::nullopt, std::nullopt},
      // k = 1: run together, ending like the name
      {"heysorvel what time is it", "what time is it", std::nullopt},
      {"haysorvel, open mail", "open mail", std::nullopt},
      {"okaysorvel open", "open", std::nullopt},  // distance 3
      {"heysorvil open", std::nullopt, std::nullopt},
      // k = 3: the name in two pieces
      {"hey sor vel close it", "close it", "close it"},
      {"hey sor vell close it", "close it", "close it"},
      {"hey — sorvel open", "open", "open"},  // a word of punctuation still takes its place
      // k = 1: the name alone
      {"sorvil open mail", "open mail", std::nullopt},
      {"Sorvel... open mail", "open mail", std::nullopt},
      {"sorvat open mail", std::nullopt, std::nullopt},
      // nothing, or the wake phrase later in the text
      {"hey how are you", std::nullopt, std::nullopt},
      {"Okay, so hey Sorvel stop", std::nullopt, "stop"},
      {"— hey sorvel", std::nullopt, ""},
      {"hey sorvel", "", ""},
      {"hey sorvel ,!  ", "", ""},
      {"", std::nullopt, std::nullopt},
      {"hi", std::nullopt, std::nullopt},
  };
  for (const WakeCase& c : cases) {
    auto opt = [](std::optional<std::string_view> v) {
      return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    EXPECT_EQ(opt(match_name_after_greeting(c.text)), c.match) << c.text;
    EXPECT_EQ(opt(find_wake_word(c.text)), c.found) << c.text;
  }
  EXPECT_EQ(match_name_after_greeting(normalise_heard("হেই সোরভেল, খোলো")), "খোলো");
  EXPECT_EQ(classify_heard(*find_wake_word("Okay, so hey Sorvel stop")), (HeardKind{HeardKind::Stop, {}}));
}

TEST(HeardWords, StopFillerAndGoodbye) {
  for (const char* text : {"stop", "Stop.", "stop it", "stop, stop!", "STOP THAT"}) {
    EXPECT_TRUE(is_stop_phrase(text)) << text;
    EXPECT_EQ(classify_heard(text), (HeardKind{HeardKind::Stop, {}})) << text;
  }
  // A word of punctuation alone keeps its empty place, before the stop as
  // after it.
  for (const char* text :
       {"please stop", "stop !", "stop now", "", "! stop", "- stop", "... stop", "stop - it"})
    EXPECT_FALSE(is_stop_phrase(text)) << text;

  for (const char* text : {"Thank you.", "um", "Hmm?", "okay", "You!"}) EXPECT_TRUE(is_filler(text)) << text;
  for (const char* text : {"thank you bye", "hello", "", "ok ok"}) EXPECT_FALSE(is_filler(text)) << text;

  for (const char* text : {"thank you bye", "That's all.", "Bye, Sorvel!", "good bye", "ok bye"}) {
    EXPECT_EQ(classify_heard(text), (HeardKind{HeardKind::Goodbye, {}})) << text;
  }
}

TEST(HeardWords, RequestsLoseOnlyTheirClosingStops) {
  const std::pair<const char*, const char*> cases[] = {
      {"Open Notepad", "Open Notepad"},
      {"Open Notepad...", "Open Notepad"},
      {"Open Notepad. ", "Open Notepad. "},
      {"Open Notepad.!", "Open Notepad.!"},
      {"কী হল।", "কী হল"},
      {"..।.", ""},
      {"bye now.", "bye now"},
  };
  for (const auto& [text, request] : cases) {
    EXPECT_EQ(classify_heard(text), (HeardKind{HeardKind::Request, request})) << text;
  }
}

TEST(HeardWords, Echo) {
  EXPECT_TRUE(is_echo("open the window please", "Please open the window."));
  EXPECT_FALSE(is_echo("open it", "open it"));
  EXPECT_TRUE(is_echo("stop stop stop", "stop"));
  EXPECT_FALSE(is_echo("one two three four", "one two nine"));
  EXPECT_FALSE(is_echo("a b c", "a b"));                         // two of three is below 70 percent
  EXPECT_TRUE(is_echo("a b c d e f g x y z", "a b c d e f g"));  // exactly 70 percent
  EXPECT_FALSE(is_echo("a b c d e f x y z", "a b c d e f"));
}

}  // namespace
}  // namespace sorvel

#include "unicode/graphemes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "unicode.h"

namespace sorvel {
namespace {

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view g : split_graphemes(text)) out.emplace_back(g);
  return out;
}

// Every line of the Unicode 15.0 conformance file: code points in hex with ÷
// (a break) or × (none) between them.
TEST(Graphemes, PassTheWholeConformanceFile) {
  std::ifstream in("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  ASSERT_TRUE(in) << "Debian's unicode-data package is missing";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream words(line);
    std::string word, text;
    std::vector<std::string> expected;
    std::string current;
    while (words >> word) {
      if (word == "\xC3\xB7") {  // ÷
        if (!current.empty()) expected.push_back(current);
        current.clear();
      } else if (word != "\xC3\x97") {  // not ×
        std::string one;
        append_utf8(one, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
        current += one;
        text += one;
      }
    }
    EXPECT_EQ(split(text), expected) << line;
    ++cases;
  }
  EXPECT_GT(cases, 600);
}

TEST(Graphemes, KeepIndicConjunctsAndBreakElsewhere) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> clusters;
  };
  const std::string ka = "\u0995", ssa = "\u09B7", virama = "\u09CD", na = "\u09A8", ta = "\u09A4",
                    ra = "\u09B0";
  const std::string zwj = "\u200D", nukta = "\u09BC";
  const Case cases[] = {
      {"ksa", ka + virama + ssa, {ka + virama + ssa}},
      {"ntra", na + virama + ta + virama + ra, {na + virama + ta + virama + ra}},
      {"with ZWJ", ka + virama + zwj + ssa, {ka + virama + zwj + ssa}},
      {"nukta before the virama", ka + nukta + virama + ssa, {ka + nukta + virama + ssa}},
      {"trailing virama", ka + virama, {ka + virama}},
      {"virama then space", ka + virama + " " + ssa, {ka + virama, " ", ssa}},
      {"consonants without virama", ka + ssa, {ka, ssa}},
      {"Latin letter with a virama", "a" + virama + ssa, {"a" + virama, ssa}},
      {"Devanagari ksa", "\u0915\u094D\u0937", {"\u0915\u094D\u0937"}},
      {"family emoji",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467x",
       {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "x"}},
      {"flags", "\U0001F1E9\U0001F1EA\U0001F1EB", {"\U0001F1E9\U0001F1EA", "\U0001F1EB"}},
      {"crlf", "a\r\nb", {"a", "\r\n", "b"}},
      {"invalid byte",
       "a\xFF"
       "b",
       {"a", "\xFF", "b"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.text), c.clusters) << c.what;
}

}  // namespace
}  // namespace sorvel

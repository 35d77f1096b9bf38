#include "text.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "unicode.h"

namespace sorvel {
namespace {

using Words = std::vector<std::string>;

TEST(ToHex, WritesTwoLowercaseDigitsPerByte) {
  const std::array<std::uint8_t, 3> bytes{0, 15, 255};
  EXPECT_EQ(to_hex(bytes), "000fff");
  EXPECT_EQ(to_hex({}), "");
}

TEST(SplitWords, LowersFullyBeforeSplitting) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"Open MY Notes.", {"open", "my", "notes"}},
      // İ lowers to i and a combining dot, which is not alphabetic: the
      // lowering comes first, so the dot splits the word.
      {"İstanbul", {"i", "stanbul"}},
      {"ΣΟΦΊΑ, hello", {"σοφία", "hello"}},
      {"", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(split_words(text), words) << text;
}

TEST(SplitWhiteSpace, RunsBetweenUnicodeWhiteSpace) {
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"  a\tbc\u00a0d\u3000 ", {"a", "bc", "d"}}, {"one", {"one"}}, {"", {}}, {" \n ", {}}, {"x,y", {"x,y"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(split_white_space(text), words) << text;
}

TEST(CleanFactText, FoldsSpacesAndDropsControlsAndMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  my\tcar\n is  blue ", "my car is blue"},
      {"a\u200fb\u202ec\u2066d\u061ce", "abcde"},
      {"x\u0085y\u00a0z\u3000w", "x y z w"},
      {"\x01\x7f", ""},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(clean_fact_text(text), want) << text;
}

TEST(IsPrivateFact, SecretWordsPhrasesNumbersAndKeys) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"My PIN is at home", true},
      {"I like pinball and pineapples", false},
      {"The wifi Password: hunter", true},
      {"My bank account is at the corner branch", true},
      {"bank account", true},
      {"ask the bank about my account", false},
      {"Call 012 345-6789 tomorrow", true},
      {"Call 012/345/6789 tomorrow", false},
      {"Meet on 2024-01-01 10:00", true},
      {"12345678 is eight", false},
      {"12345678901234567890", true},
      {"abcdefghij1234567890abc", true},
      {"C:\\Users\\me\\abc123def456xyz", false},
      {"abcdefghijk12345678", false},
      {"\u0995\u0996\u0997\u0998\u0999\u099a\u099b\u099c\u099d\u099e12345", false},
      {"I drink tea at nine", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_private_fact(text), want) << text;
}

TEST(WordPieces, SplitsAtEverythingButLettersAndDigits) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"don't stop--now!", {"don", "t", "stop", "now"}},
      {"", {}},
      {" ,.;-- ", {}},
      {"  open   notes  ", {"open", "notes"}},
      {"abc123 x² Ⅻ", {"abc123", "x²", "Ⅻ"}},
      {"Größe: 3½", {"Größe", "3½"}},
      // Bengali letters, vowel signs and digits belong to the word.
      {"আমি বাংলা বলি।", {"আমি", "বাংলা", "বলি"}},
      {"টাইমার ১০ মিনিট", {"টাইমার", "১০", "মিনিট"}},
      // The virama and a separate nukta are not Alphabetic, so they separate.
      {"বন্ধ", {"বন", "ধ"}},
      {"য\u09BCা", {"য", "া"}},
      {"hi😀there", {"hi", "there"}},
      {"ab\xFF"
       "cd",
       {"ab", "cd"}},
      {"tab\tand\u00A0space", {"tab", "and", "space"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(word_pieces(text), words) << text;
}

struct FilterCase {
  std::string text;
  std::string result;
};

void expect_filter(const std::function<std::string(std::string_view)>& filter,
                   const std::vector<FilterCase>& cases) {
  for (const auto& c : cases) {
    const std::string got = filter(c.text);
    EXPECT_EQ(got, c.result) << "input: " << c.text;
    EXPECT_TRUE(is_valid_utf8(got)) << "input: " << c.text;
  }
}

TEST(FoldBengaliSigns, DropsTheNuktaAndFoldsTheLettersMadeWithIt) {
  expect_filter(fold_bengali_signs, {
                                        {"", ""},
                                        {"\u09DC", "\u09A1"},  // ড় -> ড
                                        {"\u09DD", "\u09A2"},  // ঢ় -> ঢ
                                        {"\u09DF", "\u09AF"},  // য় -> য
                                        {"\u09A1\u09BC", "\u09A1"},
                                        {"\u09BC", ""},
                                        {"দাঁ\u09DCাও", "দাঁ\u09A1াও"},
                                        {"বিদা\u09AF\u09BC", "বিদা\u09AF"},
                                        {"সোরভেল স্টপ", "সোরভেল স্টপ"},
                                        {"hello, world 😀", "hello, world 😀"},
                                        {"a\xFF", "a\uFFFD"},
                                    });
  // The composed and the decomposed spelling of one word fold alike.
  EXPECT_EQ(fold_bengali_signs("বিদা\u09DF"), fold_bengali_signs("বিদা\u09AF\u09BC"));
}

TEST(Slugify, LowersAsciiKeepsOtherLettersAndDashesTheRest) {
  expect_filter(slugify, {
                             {"", ""},
                             {"Bangla (large) 3", "bangla--large--3"},
                             {"Ärger 2", "Ärger-2"},
                             {"ÉCOLE", "École"},
                             {"বাংলা মডেল ২", "বাংলা-মডেল-২"},
                             {"../models\\x.bin", "---models-x-bin"},
                             {"a😀b", "a-b"},
                             {"\xFF", "-"},
                         });
}

TEST(ToLowerAscii, LowersOnlyTheAsciiLetters) {
  expect_filter(to_lower_ascii, {
                                    {"", ""},
                                    {"Sec-WebSocket-Accept", "sec-websocket-accept"},
                                    {"@[`{", "@[`{"},  // the bytes either side of both letter runs
                                    {"ÄÉ", "ÄÉ"},
                                    {"SOC\u212AET", "soc\u212Aet"},
                                });
  // Bytes, not characters: what is not valid UTF-8 stays as it came.
  EXPECT_EQ(to_lower_ascii("A\xFF"
                           "B"),
            "a\xFF"
            "b");
}

struct CountedCase {
  std::string text;
  std::size_t count;
  std::string kept;
};

void expect_counted(std::string (*keep)(std::string_view, std::size_t),
                    const std::vector<CountedCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(keep(c.text, c.count), c.kept) << c.text << ", " << c.count;
}

TEST(KeepNameChars, KeepsTheFirstNAllowedCharacters) {
  expect_counted(keep_name_chars, {
                                      {"a/b c.d_e-f", 5, "ab c."},
                                      {"a/b c.d_e-f", 30, "ab c.d_e-f"},
                                      {"abc", 0, ""},
                                      {"", 30, ""},
                                      {"😀ab", 1, "a"},
                                      {"ক খ গ", 3, "ক খ"},  // counts characters, not bytes
                                      {"নাম-১", 30, "নাম-১"},
                                      {"tab\there\u00A0nbsp", 30, "tabherenbsp"},  // only the plain space
                                      {"x\"; rm -rf /", 30, "x rm -rf "},
                                      {"a\xFF"
                                       "b",
                                       30, "ab"},
                                  });
}

TEST(KeepPrintableAscii, KeepsTheFirstNVisibleAsciiCharacters) {
  expect_counted(keep_printable_ascii, {
                                           {"ok yes", 60, "okyes"},
                                           {"abcdef", 3, "abc"},
                                           {"", 60, ""},
                                           {"!~\x7F\x1F é😀", 60, "!~"},
                                           {"policy <b>x</b>", 7, "policy<"},
                                           {"ab\xFF"
                                            "cd",
                                            60, "abcd"},
                                       });
}

TEST(StripControlChars, DropsC0DelAndC1Only) {
  expect_filter(strip_control_chars, {
                                         {"", ""},
                                         {"open notes", "open notes"},
                                         {"\x01open", "open"},  // the page-command mark cannot be typed in
                                         {"one\ntwo\tthree\r", "onetwothree"},
                                         {"a\x7F"
                                          "b\u0085c\u009Fd",
                                          "abcd"},
                                         {"\u00A0kept \u200B", "\u00A0kept \u200B"},
                                         {"নমস্কার 😀", "নমস্কার 😀"},
                                         {"x\xFF", "x\uFFFD"},
                                     });
}

TEST(CollectHeardText, KeepsLowerCasedLettersAndDigits) {
  expect_filter(collect_heard_text, {
                                        {"", ""},
                                        {"-", ""},
                                        {"Sorvel!", "sorvel"},
                                        {"HEY, Sorvel", "heysorvel"},
                                        {"İstanbul", "i\u0307stanbul"},  // one letter lowers to two
                                        {"ΟΔΟΣ", "οδοσ"},
                                        {"হেই সোরভেল!", "হেইসোরভেল"},
                                        {"সর্ভেল", "সরভেল"},  // the virama is not a letter
                                        {"৩টা 😀 (music)", "৩টাmusic"},
                                        {"a\xFF"
                                         "B",
                                         "ab"},
                                    });
}

}  // namespace
}  // namespace sorvel

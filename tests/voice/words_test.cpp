#include "voice/words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {
namespace {

constexpr std::string_view code_lines =
    "zq0 ˈ\nzq1 ˌ\nzq2 ɑ\nzq3 æ\nzq4 ə\nzq5 ɛ\nzq6 ɪ\nzq7 i\nzq8 ʊ\nzq9 u\nzq10 ʌ\nzq11 ɔ\nzq12 ɜ\nzq13 A\n"
    "zq14 I\nzq15 O\nzq16 W\nzq17 Y\nzq18 b\nzq19 d\nzq20 f\nzq21 h\nzq22 j\nzq23 k\nzq24 l\nzq25 m\nzq26 n\n"
    "zq27 p\nzq28 s\nzq29 t\nzq30 v\nzq31 w\nzq32 z\nzq33 ɡ\nzq34 ŋ\nzq35 ɹ\nzq36 ʃ\nzq37 ʒ\nzq38 ʤ\nzq39 ʧ\n"
    "zq40 θ\nzq41 ð\nzq42 ᵊ\nzq43 ᵻ\n";

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The lines whose word is one of the given forms, in file order.
std::vector<std::string> lines_for(std::string_view text, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    const std::string word = line.substr(0, line.find(' '));
    for (const std::string& w : words)
      if (w == word) out.push_back(line);
  }
  return out;
}

TEST(WordList, StartsWithTheCodeWordsAndTheOwnWords) {
  const WordList list = make_word_list("");
  ASSERT_TRUE(list.text.starts_with(code_lines));
  const std::vector<std::string> lines = lines_of(list.text);
  ASSERT_GT(lines.size(), 80u);
  EXPECT_EQ(lines[44], "sorvel s ˈ ɔ ɹ v ə l");
  EXPECT_EQ(lines[61], "json ʤ ˈ A s ᵊ n");
  EXPECT_EQ(lines[79], "wikipedia w ˌ ɪ k ᵻ p ˈ i d i ə");
  // Then the forms: the own words that end in e first, in byte order.
  EXPECT_EQ(lines[80], "iphone's ˈ I f ˌ O n z");
  EXPECT_EQ(lines[81], "iphones ˈ I f ˌ O n z");
  EXPECT_EQ(lines[82], "iphoned ˈ I f ˌ O n d");
  EXPECT_EQ(lines[83], "iphoning ˈ I f ˌ O n ɪ ŋ");
  EXPECT_TRUE(list.known.contains("sorvel"));
  EXPECT_TRUE(list.known.contains("gmail's"));
  EXPECT_FALSE(list.known.contains("zq0"));
}

TEST(WordList, AddsTheFormsTheLexiconLacks) {
  const std::string lexicon =
      "stop s t ˈ ɑ p\nhop h ˈ ɑ p\nhope h ˈ O p\ncarry k ˈ æ ɹ i\nplay p l ˈ A\nbox b ˈ ɑ k s\n"
      "visit v ˈ ɪ z ɪ t\nfix f ˈ ɪ k s\nrow ɹ ˈ O\nstops s t ˈ ɑ p s\nfigma F I G\nhello\na b c\n"
      "Upper ˈ ʌ p\ne i\n";
  const WordList list = make_word_list(lexicon);
  const struct {
    std::vector<std::string> forms;
    std::vector<std::string> lines;
  } cases[] = {
      {{"stop's", "stops", "stoped", "stoping", "stopped", "stopping"},
       {"stop's s t ˈ ɑ p s", "stoped s t ˈ ɑ p t", "stoping s t ˈ ɑ p ɪ ŋ", "stopped s t ˈ ɑ p t",
        "stopping s t ˈ ɑ p ɪ ŋ"}},  // "stops" is the lexicon's own
      {{"hope's", "hopes", "hoped", "hoping"},
       {"hope's h ˈ O p s", "hopes h ˈ O p s", "hoped h ˈ O p t", "hoping h ˈ O p ɪ ŋ"}},
      {{"hop's", "hops", "hopped", "hopping", "hoped", "hoping"},
       {"hoped h ˈ O p t", "hoping h ˈ O p ɪ ŋ", "hop's h ˈ ɑ p s", "hops h ˈ ɑ p s", "hopped h ˈ ɑ p t",
        "hopping h ˈ ɑ p ɪ ŋ"}},
      {{"carry's", "carries", "carried", "carrying"},
       {"carry's k ˈ æ ɹ i z", "carries k ˈ æ ɹ i z", "carried k ˈ æ ɹ i d", "carrying k ˈ æ ɹ i ɪ ŋ"}},
      {{"play's", "plays", "played", "playing"},
       {"play's p l ˈ A z", "plays p l ˈ A z", "played p l ˈ A d", "playing p l ˈ A ɪ ŋ"}},
      {{"boxes", "boxed"}, {"boxes b ˈ ɑ k s ᵻ z", "boxed b ˈ ɑ k s t"}},
      {{"visitted", "visitting", "visited"},
       {"visited v ˈ ɪ z ɪ t ᵻ d", "visitted v ˈ ɪ z ɪ t ᵻ d", "visitting v ˈ ɪ z ɪ t ɪ ŋ"}},
      {{"fixxed", "fixxing", "roww", "rowwed", "rowed"}, {"rowed ɹ ˈ O d"}},
      // The lexicon's figma wins: no own line, and its forms are said its way.
      {{"figma", "figma's"}, {"figma's F I G z"}},
      {{"hello", "hello's", "a", "a's", "upper's", "Upper's", "e's"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_for(list.text, c.forms), c.lines) << c.forms[0];
  EXPECT_TRUE(list.known.contains("a"));  // "a b c" is the word a
  EXPECT_FALSE(list.known.contains("hello"));
  EXPECT_TRUE(list.known.contains("stopping"));
}

TEST(WordList, BuildWritesTheFileBesideTheLexicon) {
  TempFolder folder("words");
  put_file(folder.path() / "lexicon-us-en.txt", "zap z ˈ æ p\n");
  put_file(folder.path() / "sorvel-words.txt", "an older list\n");
  Result<KnownWords> known = build_word_list(folder.path());
  ASSERT_TRUE(known) << known.error();
  const std::string written = file_text(folder.path() / "sorvel-words.txt");
  EXPECT_EQ(written, make_word_list("zap z ˈ æ p\n").text);
  // zap comes after every own word, so its forms end the file.
  EXPECT_TRUE(
      written.ends_with("zap's z ˈ æ p s\nzaps z ˈ æ p s\nzaped z ˈ æ p t\nzaping z ˈ æ p ɪ ŋ\n"
                        "zapped z ˈ æ p t\nzapping z ˈ æ p ɪ ŋ\n"))
      << written.substr(written.size() - 200);
  EXPECT_TRUE(known->contains("zapping"));
  EXPECT_TRUE(known->contains("zap"));
}

TEST(WordList, FailuresNameTheKindOfError) {
  TempFolder folder("words");
  EXPECT_EQ(build_word_list(folder.path()).error(), "Cannot read the word list (entity not found)");
  EXPECT_EQ(file_text(folder.path() / "sorvel-words.txt"), "<missing>");
  EXPECT_EQ(build_word_list(folder.path() / "nowhere").error(),
            "Cannot read the word list (entity not found)");

  put_file(folder.path() / "lexicon-us-en.txt", "caf\xe9 k a f\n");
  EXPECT_EQ(build_word_list(folder.path()).error(), "Cannot read the word list (invalid data)");
  EXPECT_EQ(file_text(folder.path() / "sorvel-words.txt"), "<missing>");

  put_file(folder.path() / "lexicon-us-en.txt", "hop h ˈ ɑ p\n");
  std::filesystem::create_directory(folder.path() / "sorvel-words.txt");
  EXPECT_EQ(build_word_list(folder.path()).error().rfind("Cannot write sorvel-words.txt (", 0), 0u);
}

}  // namespace
}  // namespace sorvel::testing

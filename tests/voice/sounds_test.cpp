#include "voice/sounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel::testing {
namespace {

// Sound symbols written out, turned into the code words the synthesiser reads,
// so that each row can be checked against the letter rules by eye.
std::string codes(std::string_view symbols) {
  std::string out;
  std::size_t pos = 0;
  while (pos < symbols.size()) {
    std::size_t end = symbols.find(' ', pos);
    if (end == std::string_view::npos) end = symbols.size();
    const std::string_view symbol = symbols.substr(pos, end - pos);
    std::size_t code = 0;
    while (code < sound_symbols.size() && sound_symbols[code] != symbol) ++code;
    EXPECT_LT(code, sound_symbols.size()) << "no such symbol: " << symbol;
    if (!out.empty()) out += '-';
    out += "zq" + std::to_string(code);
    pos = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += (out.empty() ? "" : "|") + piece;
  return out;
}

std::string sounds_of_word(const KnownWords& known, std::string word) {
  std::vector<std::string> pieces;
  to_sounds(known, word, pieces);
  EXPECT_TRUE(word.empty());
  return joined(pieces);
}

TEST(SpokenNumbers, SaysWholeNumbersWithoutAndOrHyphens) {
  const struct {
    std::uint32_t number;
    std::string words;
  } cases[] = {
      {0, "zero"},
      {13, "thirteen"},
      {40, "forty"},
      {100, "one hundred"},
      {342, "three hundred forty two"},
      {2024, "two thousand twenty four"},
      {10000, "ten thousand"},
      {1000000, "one million"},
      {1000001, "one million one"},
      {999999999,
       "nine hundred ninety nine million nine hundred ninety nine thousand nine hundred ninety nine"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    number_words(c.number, pieces);
    std::string text;
    for (const std::string& p : pieces) text += (text.empty() ? "" : " ") + p;
    EXPECT_EQ(text, c.words) << c.number;
  }
}

TEST(ToSounds, WordsUnknownToTheListsFollowTheLetterRules) {
  const KnownWords known;
  const struct {
    const char* word;
    std::string symbols;
  } cases[] = {
      {"blorp", "b l ˈ ɔ ɹ p"},
      {"Zorbly", "z ˈ ɔ ɹ b l i"},
      {"ghost", "ɡ ˈ ɑ s t"},       // gh at the start
      {"bogha", "b ˈ O ɡ ə"},       // gh before a vowel
      {"night", "n ˈ ɪ t"},         // gh silent before a consonant
      {"blang", "b l ˈ æ ŋ"},       // ng at the end
      {"bangs", "b ˈ æ ŋ z"},       // ng before a consonant; final s after g
      {"tanga", "t ˈ ɑ n ɡ ə"},     // ng before a last vowel
      {"singer", "s ˈ ɪ ŋ ɡ ə ɹ"},  // ng before another vowel
      {"bangy", "b ˈ ɑ n ɡ i"},     // ng before a last y
      {"bangyo", "b ˈ ɑ ŋ j O"},    // ng before a y and a vowel
      {"bangyt", "b ˈ ɑ ŋ ɡ ɪ t"},  // ng before a y that sounds alone
      {"accent", "ˈ ɑ k s ɛ n t"},  // cc before e
      {"knob", "n ˈ ɑ b"},
      {"psalm", "s ˈ æ l m"},
      {"xenon", "z ˈ ɛ n ə n"},  // x first; final n unstressed
      {"blox", "b l ˈ ɑ k s"},
      {"bike", "b ˈ I k"},        // magic e
      {"fern", "f ˈ ɜ ɹ n"},      // r-coloured e
      {"lemon", "l ˈ ɛ m ə n"},   // final n
      {"python", "p ˈ i θ ə n"},  // past th the next letter is a vowel: open
      {"ishby", "ˈ ɪ ʃ b i"},     // past sh a hard letter: closed
      {"monkey", "m ˈ ɑ ŋ k i"},  // a final ey keeps the stress off
      {"delay", "d ɛ l ˈ A"},     // a final ay takes it
      {"neutral", "n ˈ j u t ɹ ə l"},
      {"Tesla's", "t ˈ ɛ s l ə z"},
      {"Smith's", "s m ˈ ɪ θ s"},
      {"Bush's", "b ˈ ʌ ʃ ᵻ z"},
      {"Café", "k ˈ A f"},
      {"Straße", "s t ɹ ˈ æ s"},
      {"rhythms", "ɹ ˈ ɪ θ m z"},
  };
  for (const auto& c : cases) EXPECT_EQ(sounds_of_word(known, c.word), codes(c.symbols)) << c.word;
}

TEST(ToSounds, DecidesHowEachWordIsSaid) {
  const KnownWords known = {"snow", "board", "in", "side", "xy", "lophone", "hello", "quoted"};
  const struct {
    const char* word;
    const char* pieces;
  } cases[] = {
      {"USB", "u|s|b"},
      {"NASA", "n|a|s|a"},
      {"gif", "g|i|f"},
      {"strngth", "s|t|r|n|g|t|h"},
      {"Þór", "þ|ó|r"},
      {"007", "zero|zero|seven"},
      {"0", "zero"},
      {"2024", "two|thousand|twenty|four"},
      {"1234567890", "one|two|three|four|five|six|seven|eight|nine|zero"},
      {"snowboard", "snow|board"},
      {"Snowboard", "snow|board"},
      {"inside", "in|side"},
      {"Hello", "hello"},
      {"'quoted'", "quoted"},
      {"''", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sounds_of_word(known, c.word), c.pieces) << c.word;
  // xy is no small word, so xylophone goes through the letter rules whole.
  EXPECT_EQ(sounds_of_word(known, "xylophone").find('|'), std::string::npos);
  EXPECT_TRUE(sounds_of_word(known, "xylophone").starts_with("zq32-"));
  // Gif starts with a capital, so it is no short lower-case word.
  EXPECT_EQ(sounds_of_word(known, "Gif"), codes("ɡ ˈ ɪ f"));
}

TEST(SpeakableText, RewritesWholeTexts) {
  const KnownWords known = {"hello", "world", "it",   "costs", "pi",   "is",   "open", "read",
                            "me",    "cats",  "dogs", "bold",  "text", "done", "said", "don't"};
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"Hello, world!", "hello, world!"},
      {"It costs 42%.", "it costs forty two percent."},
      {"Pi is 3.14", "pi is three point fourteen"},
      {"open read.me", "open read dot me"},
      {"cats & dogs", "cats and dogs"},
      {"A+B", "a plus b"},
      {"3,000", "three zero zero zero"},
      {"10:30", "ten thirty"},
      {"-5", "five"},
      {"abc123", "a b c one hundred twenty three"},
      {"don\u2019t", "don't"},
      {"Open file://notes/page.", "open a link"},
      {"**Bold** _text_", "bold text"},
      {"(done.)", "done."},
      {"said.\u201d", "said"},
      {"\u2014 \u2026", ""},
      {"  hello \t\n world  ", "hello world"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(speakable_text(c.text, known), c.said) << c.text;
}

TEST(SpeakableText, UnknownWordsBecomeCodeWords) {
  const KnownWords known = {"hello"};
  EXPECT_EQ(speakable_text("Hello blorp.", known), "hello " + codes("b l ˈ ɔ ɹ p") + ".");
}

}  // namespace
}  // namespace sorvel::testing

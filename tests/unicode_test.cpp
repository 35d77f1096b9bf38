#include "unicode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sorvel {
namespace {

// Short names for the table rows in test listings: the bytes or code points
// in hexadecimal, since a row's text may be invalid UTF-8 on purpose.
std::string hex_bytes(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02X}", b);
  return out.empty() ? "empty" : out;
}

// --- UTF-8 -------------------------------------------------------------------

struct DecodeCase {
  std::string bytes;
  std::u32string code_points;  // what utf8_to_u32 gives
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << hex_bytes(c.bytes);
}

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, ValidTextDecodesAndEveryBadByteBecomesOneReplacement) {
  const auto& c = GetParam();
  EXPECT_EQ(utf8_to_u32(c.bytes), c.code_points);
  const bool valid = c.code_points.find(U'\uFFFD') == std::u32string::npos;
  EXPECT_EQ(is_valid_utf8(c.bytes), valid);
  // Whatever came in, what goes out again is valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(u32_to_utf8(utf8_to_u32(c.bytes))));
  if (valid) {
    EXPECT_EQ(u32_to_utf8(c.code_points), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    ::testing::Values(DecodeCase{"", U""}, DecodeCase{"hello", U"hello"},
                      DecodeCase{"\x7F", U"\x7F"},                    // last one-byte form
                      DecodeCase{"\xC2\x80", U"\u0080"},              // first two-byte form
                      DecodeCase{"\xDF\xBF", U"\u07FF"},              // last two-byte form
                      DecodeCase{"\xE0\xA0\x80", U"\u0800"},          // first three-byte form
                      DecodeCase{"\xED\x9F\xBF", U"\uD7FF"},          // just below the surrogates
                      DecodeCase{"\xEE\x80\x80", U"\uE000"},          // just above them
                      DecodeCase{"\xEF\xBF\xBF", U"\uFFFF"},          // last three-byte form
                      DecodeCase{"\xF0\x90\x80\x80", U"\U00010000"},  // first four-byte form
                      DecodeCase{"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},  // the last code point
                      DecodeCase{"আমি বাংলা", U"\u0986\u09AE\u09BF \u09AC\u09BE\u0982\u09B2\u09BE"},
                      DecodeCase{"ok 😀!", U"ok \U0001F600!"},
                      // Overlong forms of "/", U+007F, U+07FF and U+FFFF.
                      DecodeCase{"\xC0\xAF", U"\uFFFD\uFFFD"}, DecodeCase{"\xC1\xBF", U"\uFFFD\uFFFD"},
                      DecodeCase{"\xE0\x9F\xBF", U"\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      // Surrogates written as UTF-8.
                      DecodeCase{"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD"},
                      // Past U+10FFFF, and lead bytes that can start nothing.
                      DecodeCase{"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"a\xFF"
                                 "b",
                                 U"a\uFFFDb"},
                      DecodeCase{"\xFE", U"\uFFFD"},
                      // A lone continuation byte, and sequences cut short (at the end, and
                      // by the next character).
                      DecodeCase{"\x80", U"\uFFFD"}, DecodeCase{"\xE0\xA6", U"\uFFFD\uFFFD"},
                      DecodeCase{"\xE0\xA6"
                                 "ক",
                                 U"\uFFFD\uFFFD\u0995"},
                      DecodeCase{"\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"}));

TEST(Utf8, NextCodePointMovesPastOneCharacterAndStopsAtTheEnd) {
  const std::string text = "aক😀";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'a');
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(next_code_point(text, pos), U'\u0995');
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(next_code_point(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(next_code_point(text, pos), U'\uFFFD');
  EXPECT_EQ(pos, text.size());
  pos = 99;
  EXPECT_EQ(next_code_point(text, pos), U'\uFFFD');
  EXPECT_EQ(pos, text.size());
}

TEST(Utf8, CodePointsThatAreNotCharactersAreWrittenAsReplacement) {
  EXPECT_EQ(u32_to_utf8(std::u32string{U'a', char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, U'b'}),
            "a\uFFFD\uFFFD\uFFFDb");
  std::string out;
  append_utf8(out, 0xFFFFFFFF);
  EXPECT_EQ(out, "\uFFFD");
}

// --- UTF-16 ------------------------------------------------------------------

struct Utf16Case {
  std::u16string words;
  std::string utf8;
};

void PrintTo(const Utf16Case& c, std::ostream* out) {
  *out << hex_bytes(c.utf8);
}

class Utf16ToUtf8 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8, PairsJoinAndLoneSurrogatesBecomeReplacement) {
  EXPECT_EQ(utf16_to_utf8(GetParam().words), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8,
    ::testing::Values(Utf16Case{u"", ""}, Utf16Case{u"Sorvel", "Sorvel"}, Utf16Case{u"নমস্কার", "নমস্কার"},
                      Utf16Case{{u'a', 0xD83D, 0xDE00}, "a😀"}, Utf16Case{{0xDBFF, 0xDFFF}, "\U0010FFFF"},
                      Utf16Case{{0xD83D}, "\uFFFD"},                     // high half at the end
                      Utf16Case{{0xDE00, u'x'}, "\uFFFDx"},              // low half alone
                      Utf16Case{{0xD83D, u'b'}, "\uFFFDb"},              // high half before a letter
                      Utf16Case{{0xDE00, 0xD83D}, "\uFFFD\uFFFD"},       // halves the wrong way round
                      Utf16Case{{0xD83D, 0xD83D, 0xDE00}, "\uFFFD😀"}));  // a lone high half, then a pair

TEST(Utf16, Utf8ToUtf16WritesPairsAndReplacesInvalidBytes) {
  EXPECT_EQ(utf8_to_utf16("কa😀"), (std::u16string{0x0995, u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf8_to_utf16("a\xFF\xED\xA0\x80"), (std::u16string{u'a', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
  const std::string mixed = "Hello, বাংলা! 😀 \U0010FFFF";
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(mixed)), mixed);
}

// --- Properties ----------------------------------------------------------------

struct PropertyCase {
  char32_t c;
  bool alphabetic;
  bool numeric;
  bool white_space;
  const char* what;
};

void PrintTo(const PropertyCase& c, std::ostream* out) {
  *out << fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.c));
}

class Properties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(Properties, MatchTheUnicodeData) {
  const auto& p = GetParam();
  EXPECT_EQ(is_alphabetic(p.c), p.alphabetic) << p.what;
  EXPECT_EQ(is_numeric(p.c), p.numeric) << p.what;
  EXPECT_EQ(is_white_space(p.c), p.white_space) << p.what;
  EXPECT_EQ(is_letter_or_digit(p.c), p.alphabetic || p.numeric) << p.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Properties,
    ::testing::Values(
        PropertyCase{U'a', true, false, false, "a"}, PropertyCase{U'Z', true, false, false, "Z"},
        PropertyCase{U'@', false, false, false, "@"}, PropertyCase{U'[', false, false, false, "["},
        PropertyCase{U'7', false, true, false, "7"}, PropertyCase{U'_', false, false, false, "_"},
        PropertyCase{U' ', false, false, true, "space"}, PropertyCase{U'\t', false, false, true, "tab"},
        PropertyCase{U'\n', false, false, true, "line feed"}, PropertyCase{U'\v', false, false, true, "VT"},
        PropertyCase{U'\r', false, false, true, "CR"}, PropertyCase{0x1F, false, false, false, "unit sep"},
        PropertyCase{0, false, false, false, "NUL"}, PropertyCase{0x85, false, false, true, "NEL"},
        PropertyCase{0xA0, false, false, true, "no-break space"}, PropertyCase{0xAA, true, false, false, "ª"},
        PropertyCase{0xB2, false, true, false, "superscript two (No)"},
        PropertyCase{0xBD, false, true, false, "one half (No)"}, PropertyCase{0xE9, true, false, false, "é"},
        PropertyCase{0xD7, false, false, false, "×"},
        PropertyCase{0x0345, true, false, false, "ypogegrammeni (Mn, Other_Alphabetic)"},
        // Bengali: letters, and the vowel signs and candrabindu/anusvara/visarga
        // (marks with Other_Alphabetic), but not the virama or the nukta.
        PropertyCase{0x0985, true, false, false, "অ"}, PropertyCase{0x0995, true, false, false, "ক"},
        PropertyCase{0x098C, true, false, false, "ঌ"},
        PropertyCase{0x098D, false, false, false, "unassigned"},
        PropertyCase{0x09BE, true, false, false, "vowel sign aa"},
        PropertyCase{0x09BF, true, false, false, "i"},
        PropertyCase{0x09C1, true, false, false, "vowel sign u (Mn)"},
        PropertyCase{0x09CC, true, false, false, "vowel sign au"},
        PropertyCase{0x0981, true, false, false, "candrabindu"},
        PropertyCase{0x0982, true, false, false, "anusvara"},
        PropertyCase{0x09CE, true, false, false, "khanda ta"},
        PropertyCase{0x09D7, true, false, false, "au mark"}, PropertyCase{0x09DC, true, false, false, "ড়"},
        PropertyCase{0x09CD, false, false, false, "virama"},
        PropertyCase{0x09BC, false, false, false, "nukta"},
        PropertyCase{0x0964, false, false, false, "danda"}, PropertyCase{0x09E6, false, true, false, "০"},
        PropertyCase{0x09EF, false, true, false, "৯"},
        PropertyCase{0x09F4, false, true, false, "currency numerator (No)"},
        PropertyCase{0x09F9, false, true, false, "currency denominator (No)"},
        PropertyCase{0x0660, false, true, false, "Arabic-Indic zero"},
        PropertyCase{0x2160, true, true, false, "Roman numeral one (Nl, alphabetic too)"},
        PropertyCase{0x3007, true, true, false, "ideographic zero (Nl)"},
        PropertyCase{0x4E00, true, false, false, "一 (Lo, no general category N)"},
        PropertyCase{0x1680, false, false, true, "ogham space"},
        PropertyCase{0x2003, false, false, true, "em space"},
        PropertyCase{0x200B, false, false, false, "zero-width space"},
        PropertyCase{0x200C, false, false, false, "ZWNJ"}, PropertyCase{0x180E, false, false, false, "MVS"},
        PropertyCase{0x2028, false, false, true, "line separator"},
        PropertyCase{0x3000, false, false, true, "ideo sp"}, PropertyCase{0xFEFF, false, false, false, "BOM"},
        PropertyCase{0xFFFD, false, false, false, "replacement"},
        PropertyCase{0x1F600, false, false, false, "😀"},
        PropertyCase{0x1F100, false, true, false, "digit zero ."},
        PropertyCase{0x10400, true, false, false, "Deseret"},
        PropertyCase{0x323AF, true, false, false, "last CJK"},
        PropertyCase{0x323B0, false, false, false, "after it"},
        PropertyCase{0x10FFFF, false, false, false, "max"},
        PropertyCase{0x110000, false, false, false, "past the end"},
        PropertyCase{0xFFFFFFFF, false, false, false, "nonsense"}));

// --- Lower case ------------------------------------------------------------------

struct LowerCase {
  std::string text;
  std::string lower;
};

void PrintTo(const LowerCase& c, std::ostream* out) {
  *out << hex_bytes(c.text);
}

class Lower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(Lower, UsesTheFullMapping) {
  EXPECT_EQ(to_lower(GetParam().text), GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lower,
    ::testing::Values(LowerCase{"", ""}, LowerCase{"Hello, WORLD 42!", "hello, world 42!"},
                      LowerCase{"ÀÉÎÕÜ Þ", "àéîõü þ"}, LowerCase{"Ærger ẞ ß", "ærger ß ß"},
                      LowerCase{"ĀāĂ Ǆǅǆ", "āāă ǆǆǆ"},          // alternating pairs and title case
                      LowerCase{"İstanbul", "i\u0307stanbul"},  // one character becomes two
                      LowerCase{"ΟΔΟΣ", "οδοσ"},                // no context rules: final sigma stays σ
                      LowerCase{"\u212A\u2126\u212B", "kωå"},   // Kelvin, Ohm and Angstrom signs
                      LowerCase{"ПРИВЕТ Ёж", "привет ёж"},
                      LowerCase{"ᲐᲑᲒ", "აბგ"},                              // Georgian Mtavruli
                      LowerCase{"\u13A0", "\uAB70"},                              // Cherokee
                      LowerCase{"\U00010400\U0001E900", "\U00010428\U0001E922"},  // four-byte letters
                      LowerCase{"ⅫⒶ", "ⅻⓐ"}, LowerCase{"আমি বাংলায় বলি ১২৩", "আমি বাংলায় বলি ১২৩"},
                      LowerCase{"😀 OK", "😀 ok"},
                      LowerCase{"A\xFF"
                                "B",
                                "a\uFFFDb"}));

TEST(Lower, AppendLowerAddsTheMappingToWhatIsThere) {
  std::string out = "x";
  append_lower(out, U'Q');
  append_lower(out, 0x0130);
  append_lower(out, 0x0101);  // already small
  append_lower(out, 0xD800);  // not a character
  EXPECT_EQ(out, "xqi\u0307\u0101\uFFFD");
}

// --- Trim ----------------------------------------------------------------------

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {"hi", "hi"},
      {" \t\r\nhi there\n ", "hi there"},
      {"\u00A0\u3000নমস্কার\u2003", "নমস্কার"},
      {"\u0085a\u2029", "a"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"  \xFF  ", "\xFF"},                // a broken byte is kept, not taken for space
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim(text), trimmed) << text;
}

TEST(CodePoints, CountAndCutInCharacters) {
  const std::string text = "a\u0995\xFF\U0001F600b";  // one, three, one (broken) and four bytes, then one
  EXPECT_EQ(count_code_points(text), 5u);
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(first_code_points(text, 2), "a\u0995");
  EXPECT_EQ(first_code_points(text, 3), "a\u0995\xFF");
  EXPECT_EQ(first_code_points(text, 4), "a\u0995\xFF\U0001F600");
  EXPECT_EQ(first_code_points(text, 99), text);
  EXPECT_EQ(first_code_points(text, 0), "");
}

// --- Every code point against the data files ----------------------------------------
//
// The tables are packed (ranges, runs of alternating pairs); these read the
// plain data files again and ask about every code point, so a packing or
// search mistake anywhere shows up.

const std::filesystem::path data_dir = "/usr/share/unicode";

std::vector<std::vector<std::string>> data_lines(const std::filesystem::path& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::vector<std::string> fields;
    std::stringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ';')) {
      const auto first = field.find_first_not_of(' ');
      const auto last = field.find_last_not_of(' ');
      fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    }
    lines.push_back(fields);
  }
  return lines;
}

char32_t hex(const std::string& text) {
  return static_cast<char32_t>(std::stoul(text, nullptr, 16));
}

std::vector<bool> property_set(const std::string& file, const std::string& name) {
  std::vector<bool> set(0x110000);
  for (const auto& fields : data_lines(data_dir / file)) {
    if (fields.size() < 2 || fields[1] != name) continue;
    const auto dots = fields[0].find("..");
    const char32_t first = hex(fields[0].substr(0, dots));
    const char32_t last = dots == std::string::npos ? first : hex(fields[0].substr(dots + 2));
    for (char32_t c = first; c <= last; ++c) set[c] = true;
  }
  return set;
}

class AgainstDataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(data_dir / "UnicodeData.txt")) GTEST_SKIP() << "no Unicode data files here";
  }
};

TEST_F(AgainstDataFiles, PropertiesOfEveryCodePoint) {
  const auto alphabetic = property_set("DerivedCoreProperties.txt", "Alphabetic");
  const auto white_space = property_set("PropList.txt", "White_Space");
  std::vector<bool> numeric(0x110000);
  std::optional<char32_t> range_first;
  for (const auto& fields : data_lines(data_dir / "UnicodeData.txt")) {
    const char32_t c = hex(fields[0]);
    if (fields[1].ends_with(", First>")) {
      range_first = c;
      continue;
    }
    const char32_t first = fields[1].ends_with(", Last>") ? *range_first : c;
    if (fields[2] == "Nd" || fields[2] == "Nl" || fields[2] == "No") {
      for (char32_t k = first; k <= c; ++k) numeric[k] = true;
    }
  }
  int wrong = 0;
  const auto check = [&](bool same, const char* what, char32_t c) {
    if (same) return;
    ++wrong;
    ADD_FAILURE() << what << " of U+" << std::hex << static_cast<std::uint32_t>(c);
  };
  for (char32_t c = 0; c < 0x110000 && wrong < 10; ++c) {
    check(is_alphabetic(c) == alphabetic[c], "alphabetic", c);
    check(is_numeric(c) == numeric[c], "numeric", c);
    check(is_white_space(c) == white_space[c], "white space", c);
  }
}

TEST_F(AgainstDataFiles, LowerCaseOfEveryCodePoint) {
  std::map<char32_t, std::u32string> lower;
  for (const auto& fields : data_lines(data_dir / "UnicodeData.txt")) {
    if (!fields[13].empty()) lower[hex(fields[0])] = std::u32string(1, hex(fields[13]));
  }
  for (const auto& fields : data_lines(data_dir / "SpecialCasing.txt")) {
    if (fields.size() > 4 && !fields[4].empty()) continue;  // depends on context or language
    std::u32string target;
    std::stringstream codes(fields[1]);
    std::string code;
    while (codes >> code) target.push_back(hex(code));
    lower[hex(fields[0])] = target;
  }
  int wrong = 0;
  for (char32_t c = 0; c < 0x110000 && wrong < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto found = lower.find(c);
    const std::u32string expected = found == lower.end() ? std::u32string(1, c) : found->second;
    std::string out;
    append_lower(out, c);
    if (out != u32_to_utf8(expected)) {
      ++wrong;
      ADD_FAILURE() << "lower case of U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

TEST(CharCount, CountsCodePointsAndBadBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("a\u0995\U0001F600"), 3u);
  EXPECT_EQ(char_count("a\xFF\xFE"), 3u);
}

TEST(Upper, AppendUpperUsesTheFullMapping) {
  struct Case {
    char32_t c;
    std::string upper;
  } cases[] = {{U'q', "Q"},        {U'Q', "Q"},         {U'7', "7"},
               {0x00DF, "SS"},  // ß
               {0x00E9, "\u00C9"}, {0x01C6, "\u01C4"},  {0x0101, "\u0100"},
               {0x03C2, "\u03A3"}, {0x0149, "\u02BCN"}, {0x10428, "\U00010400"},
               {0x0995, "\u0995"}};  // Bengali has no case
  for (const Case& c : cases) {
    std::string out = "x";
    append_upper(out, c.c);
    EXPECT_EQ(out, "x" + c.upper) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace sorvel

#include "command_line.h"

#include <gtest/gtest.h>

#include "unicode.h"

namespace sorvel {
namespace {

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> out;
  for (const auto& w : split_command_line(utf8_to_utf16(line))) out.push_back(utf16_to_utf8(w));
  return out;
}

TEST(CommandLineTest, SplitsByTheWindowsRules) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"sorvel", {"sorvel"}},
      {"sorvel  --help\t", {"sorvel", "--help"}},
      {"\"C:\\Program Files\\Sorvel\\sorvel.exe\" start", {"C:\\Program Files\\Sorvel\\sorvel.exe", "start"}},
      // The program word keeps its backslashes even before a quote.
      {"C:\\dir\\\"x y\" a", {"C:\\dir\\x y", "a"}},
      {"s do \"\"", {"s", "do", ""}},
      {"s do \"open notepad\"", {"s", "do", "open notepad"}},
      {"s a\"b c\"d", {"s", "ab cd"}},
      {"s \\\"quoted\\\"", {"s", "\"quoted\""}},
      {"s a\\\\\"b c\"", {"s", "a\\b c"}},        // 2n backslashes + quote: n backslashes, quote toggles
      {"s a\\\\\\\"b", {"s", "a\\\"b"}},          // 2n+1: n backslashes and a literal quote
      {"s a\\b\\\\c", {"s", "a\\b\\\\c"}},        // backslashes not before a quote are literal
      {"s \"a\"\"b\"", {"s", "a\"b"}},            // a doubled quote inside quotes
      {"s \"unclosed words", {"s", "unclosed words"}},
      {"s বাংলা 😀", {"s", "বাংলা", "😀"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.line), c.words) << c.line;
}

TEST(CommandLineTest, QuotingIsTheInverseOfSplitting) {
  const std::vector<std::string> args = {
      "",        "plain",        "two words",    "tab\there",  "quote\"inside", "\"",
      "\\",      "trailing\\",   "trail \\",     "a\\\"b",     "\\\\\"",        "-starts-with-dash",
      "C:\\Program Files\\x\\", "বাংলা 😀",    "new\nline",  "\"\"",          "a\\\\b c",
  };
  std::vector<std::u16string> wargs;
  for (const auto& a : args) wargs.push_back(utf8_to_utf16(a));
  std::u16string line = join_command_line(u"C:\\Windows\\System32\\tar.exe", wargs);
  auto words = split_command_line(line);
  ASSERT_EQ(words.size(), args.size() + 1);
  EXPECT_EQ(utf16_to_utf8(words[0]), "C:\\Windows\\System32\\tar.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(utf16_to_utf8(words[i + 1]), args[i]) << i;
  EXPECT_EQ(utf16_to_utf8(quote_argument(u"plain")), "plain");
  EXPECT_EQ(utf16_to_utf8(quote_argument(u"")), "\"\"");
}

}  // namespace
}  // namespace sorvel

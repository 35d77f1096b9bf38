#include "act/open_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvel {
namespace {

using Kind = OpenTarget::Kind;

struct TargetCase {
  Kind kind;
  std::string text;
  std::string sentence;  // empty: may be opened
};

TEST(CheckOpenTarget, GivesTheFirstRuleThatRefuses) {
  const std::string no_open = "That is not a name or address I can open.";
  const std::string no_app = "Name an app, not a path or an option.";
  const std::string no_web = "Only http and https websites can be opened.";
  const std::string no_site = "That is not a real website address.";
  const std::vector<TargetCase> cases = {
      {Kind::App, "Notepad", ""},
      {Kind::App, "Visual Studio Code", ""},
      {Kind::App, "C:\\Windows\\notepad.exe", no_app},
      {Kind::App, "-help", no_app},
      {Kind::App, "calc:", no_app},
      {Kind::App, "say \"hi\"", no_app},
      {Kind::Entry, "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", ""},
      {Kind::Entry, "a/b", no_app},
      {Kind::App, "", no_open},
      {Kind::App, " Notepad", no_open},
      {Kind::App, "Note\tpad", no_open},
      {Kind::App, "Note\u0085pad", no_open},
      {Kind::App, "Notepad\u00a0", no_open},
      {Kind::Website, "https://example.com/a?b#c", ""},
      {Kind::Website, "HTTPS://EXAMPLE.COM/Path", ""},
      {Kind::Website, "http://example.com:8080/", ""},
      {Kind::Website, "http://localhost:3000/x", ""},
      {Kind::Website, "http://localhost", ""},
      {Kind::Website, "ftp://example.com/", no_web},
      {Kind::Website, "example.com", no_web},
      {Kind::Website, "javascript:alert(1)", no_web},
      {Kind::Website, " https://example.com", no_open},
      {Kind::Website, "https://user@example.com/", no_site},
      {Kind::Website, "https://example.com/@me", ""},
      {Kind::Website, "https://example..com/", no_site},
      {Kind::Website, "https://.example.com/", no_site},
      {Kind::Website, "https://example.com./", no_site},
      {Kind::Website, "https://intranet/", no_site},
      {Kind::Website, "https://example.com/a b", no_site},
      {Kind::Website, "https://example.com/a\u3000b", no_site},
      {Kind::Website, "https://example.com\\@evil.com/", no_site},
  };
  for (const auto& c : cases) {
    const auto got = check_open_target({c.kind, c.text});
    EXPECT_EQ(got.value_or(""), c.sentence) << c.text;
  }
}

TEST(StartAppNames, ReadsTabSeparatedLinesInOrder) {
  const std::string list =
      "Notepad\tC:\\Windows\\System32\\notepad.exe\r\n"
      "no tab here\n"
      "  Calculator \tMicrosoft.WindowsCalculator_8wekyb3d8bbwe!App\n"
      "Ärger\tC:/tools/a.exe\n"
      "\tC:\\empty-name.exe\n"
      "Bad\tSome:Id\n"
      "Last\tlast.id";
  const auto entries = start_app_names(list);
  const std::vector<std::pair<std::string, OpenTarget>> want = {
      {"notepad", {Kind::App, "Notepad"}},
      {"calculator", {Kind::Entry, "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"}},
      {"ärger", {Kind::App, "Ärger"}},
      {"last", {Kind::Entry, "last.id"}},
  };
  EXPECT_EQ(entries, want);
}

}  // namespace
}  // namespace sorvel

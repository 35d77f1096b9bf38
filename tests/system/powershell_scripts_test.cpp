// The PowerShell scripts as Windows PowerShell must read them. Wine has no
// real PowerShell, so a script that cannot parse would only show on Windows,
// where it prints nothing and the feature quietly answers as if nothing were
// there; these checks catch the two faults seen so far on any machine.
#include "system/powershell_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace sorvel {
namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Windows PowerShell refuses white space before the member-access dot
// ("$x .Name", "f() .Call()"); each such place, as a short excerpt.
std::vector<std::string> spaces_before_member_dots(std::string_view script) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '.') continue;
    std::size_t j = i;
    while (j > 0 && space(script[j - 1])) --j;
    if (j == i || j == 0) continue;
    const char before = script[j - 1];
    if (before == ')' || before == ']' || name_char(before))
      found.emplace_back(script.substr(j - 1, std::min<std::size_t>(i - j + 12, script.size() - j + 1)));
  }
  return found;
}

// Values reach a script only as $env:SORVEL_FROM, _TO, _NAME or _WINDOW; any
// other mention of SORVEL_ means a value or a name was written into the text.
std::vector<std::string> sorvel_values_in_text(std::string_view script) {
  static constexpr std::string_view env = "$env:";
  static constexpr std::string_view allowed[] = {"SORVEL_FROM", "SORVEL_TO", "SORVEL_NAME", "SORVEL_WINDOW"};
  std::vector<std::string> found;
  for (std::size_t at = script.find("SORVEL_"); at != std::string_view::npos;
       at = script.find("SORVEL_", at + 1)) {
    std::size_t end = at;
    while (end < script.size() && name_char(script[end])) ++end;
    const std::string_view name = script.substr(at, end - at);
    const bool read = at >= env.size() && script.substr(at - env.size(), env.size()) == env;
    bool known = false;
    for (std::string_view a : allowed) known = known || name == a;
    if (!read || !known) found.emplace_back(script.substr(at >= env.size() ? at - env.size() : 0, 30));
  }
  return found;
}

TEST(PowerShellScripts, TheChecksFindWhatWindowsPowerShellRefuses) {
  struct Case {
    std::string_view script;
    std::size_t spaced_dots;
    std::size_t values;
  } cases[] = {
      {"(New-Object -ComObject Shell.Application).Windows() .FindWindowSW(0)", 1, 0},
      {"$window .Document", 1, 0},
      {"[IO.Path] .GetTempPath()", 1, 0},
      {"$a.b.c(); 'Folders').$env:SORVEL_NAME", 0, 0},
      {"Write-Output 'Done. Next'; 1..3 | % { $_ }", 0, 0},
      {"Remove-Item 'C:\\Users\\ana' # SORVEL_FROM", 0, 1},
      {"$env:SORVEL_FROMX", 0, 1},
      {"$env:SORVEL_TO; $env:SORVEL_WINDOW", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(spaces_before_member_dots(c.script).size(), c.spaced_dots);
    EXPECT_EQ(sorvel_values_in_text(c.script).size(), c.values);
  }
}

TEST(PowerShellScripts, EveryScriptParsesAndTakesItsValuesFromTheEnvironment) {
  for (std::string_view script : powershell_scripts) {
    SCOPED_TRACE(script);
    EXPECT_EQ(spaces_before_member_dots(script), std::vector<std::string>{});
    EXPECT_EQ(sorvel_values_in_text(script), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace sorvel

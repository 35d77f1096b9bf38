// `try background` as a person runs it: Chrome is not running, so Sorvel
// starts it (the stand-in, which plays the add-on through the real
// native-messaging host) and works its example page only through the add-on,
// while the person's own mouse and keyboard stay theirs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/chrome_standin.h"
#include "e2e/running_sorvel.h"
#include "web/addon_key.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class TryBackground : public DataFolders {
 protected:
  TryBackground() : DataFolders("try-background") { place_stand_in_chrome(local.path()); }
  ~TryBackground() override { end_logged_chrome(records.path() / L"add-on.log"); }

  std::string add_on_log() { return read_whole_file(records.path() / L"add-on.log").value_or(""); }

  void write_script() {
    const json page = {
        {"url", example},
        {"title", "Example Domain"},
        {"width", 1000},
        {"height", 500},
        {"things",
         {{{"kind", "link"}, {"name", "Learn more"}, {"x", 450}, {"y", 230}, {"w", 100}, {"h", 20}}}}};
    std::string script = fmt::format("send {}\n", json{{"hello", addon_version}}.dump());
    script += "answer begin {\"ok\":{\"front\":false}}\n";
    script += "answer open {\"ok\":{}}\n";
    script += "answer see " + json{{"ok", page}}.dump() + "\n";
    script +=
        "answer at " + json{{"ok", {{"url", example}, {"found", {{"names", {"Learn more"}}}}}}}.dump() + "\n";
    script += "answer click {\"ok\":{}}\n";
    script += "answer focus " + json{{"ok", {{"url", example}, {"found", json::object()}}}}.dump() + "\n";
    script += "answer history {\"ok\":{}}\n";
    script += "answer end {\"ok\":{}}\n";
    ASSERT_TRUE(write_file_flushed(script_path, script));
  }

  const std::string example = "https://example.com/";
  TempFolder records{"try-background-chrome"};
  std::filesystem::path script_path = records.path() / L"script.txt";
  ScopedEnv chrome_dir{"CHROME_STANDIN_DIR", path_to_utf8(records.path())};
  ScopedEnv chrome_host{"CHROME_STANDIN_HOST", path_to_utf8(beside_this_program(L"sorvel.exe"))};
  ScopedEnv chrome_origin{"CHROME_STANDIN_ORIGIN", std::string(addon_origin)};
  ScopedEnv chrome_script{"CHROME_STANDIN_SCRIPT", path_to_utf8(script_path)};
  ScopedEnv page{"SORVEL_TRY_PAGE", std::nullopt};
  StandInPowerShell powershell;
};

TEST_F(TryBackground, TheExamplePageIsWorkedInSorvelsOwnChromeWhileThePersonClicks) {
  write_script();
  InputWindow mine;
  ASSERT_TRUE(mine.bring_to_front());
  RunningSorvel app(L"try background", outputs.path(), L"try-background");
  ASSERT_TRUE(app.started());
  const std::string hint = "Use your mouse and keyboard as you like. Esc twice stops.\n";
  ASSERT_TRUE(wait_until([&] { return app.out().starts_with(hint); }, 60s)) << app.out() << app.err();
  // The person goes on with their own window; nothing of it pauses the work.
  const POINT inside = mine.screen_point(60, 60);
  ASSERT_TRUE(run_xdotool(L"mousemove " + std::to_wstring(inside.x) + L" " + std::to_wstring(inside.y)));
  ASSERT_TRUE(run_xdotool(L"click 1"));
  ASSERT_TRUE(run_xdotool(L"click 1"));

  const std::string close = "Click the X on Sorvel to close.\n";
  ASSERT_TRUE(wait_until([&] { return app.out().ends_with(close); }, 120s)) << app.out() << app.err();
  EXPECT_TRUE(app.out().ends_with("\nDone. Your mouse and keyboard were not used.\n" + close))
      << app.out() << app.err();

  std::vector<std::string> words;
  std::string opened;
  for (const json& r : add_on_requests(records.path() / L"add-on.log")) {
    const std::string word = r.value("do", "");
    if (word == "open") opened = r.value("url", "");
    if (word == "open" || word == "click" || word == "history" || word == "end") words.push_back(word);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"open", "click", "history", "end"})) << add_on_log();
  EXPECT_EQ(opened, example);

  // The run goes on after its work until it is closed.
  EXPECT_FALSE(app.wait_exit(1000ms).has_value());
  const ProgramRun toggle = run_program(beside_this_program(L"sorvel.exe"), L"app --toggle", {}, 60000);
  EXPECT_EQ(toggle.exit_code, 0u) << toggle.err;
  EXPECT_EQ(app.wait_exit(30s).value_or(99), 0u) << app.err();
}

}  // namespace
}  // namespace sorvel::testing

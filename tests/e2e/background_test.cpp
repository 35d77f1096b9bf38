// `sorvel do` in Background as a person runs it: Chrome is not running, so
// Sorvel starts it (here the stand-in, which plays the add-on through the
// real native-messaging host), waits for the add-on to connect, and works
// only through it; the brain is the Messages API of a scripted server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e/chrome_standin.h"
#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "web/addon_key.h"
#include "windows/standin_runs.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string shop = "http://127.0.0.1:8080/shop";

class BackgroundDo : public DataFolders {
 protected:
  BackgroundDo() : DataFolders("background") { place_stand_in_chrome(local.path()); }
  ~BackgroundDo() override { end_logged_chrome(records.path() / L"add-on.log"); }

  // What the stand-in got from Sorvel, parsed.
  std::vector<json> requests() { return add_on_requests(records.path() / L"add-on.log"); }

  void write_script(const std::string& news) {
    const json page = {
        {"url", shop},
        {"title", "Shop"},
        {"width", 1000},
        {"height", 500},
        {"things",
         {{{"kind", "button"}, {"name", "Add to cart"}, {"x", 450}, {"y", 230}, {"w", 100}, {"h", 40}}}}};
    std::string script = fmt::format("send {}\n", json{{"hello", addon_version}}.dump());
    script += "answer begin {\"ok\":{\"front\":false}}\n";
    script += "answer open {\"ok\":{}}\n";
    script += "answer see " + json{{"ok", page}}.dump() + "\n";
    script +=
        "answer at " + json{{"ok", {{"url", shop}, {"found", {{"names", {"Add to cart"}}}}}}}.dump() + "\n";
    script += "answer click {\"ok\":{}}\n";
    if (!news.empty()) script += "news open " + news + "\n";
    ASSERT_TRUE(write_file_flushed(script_path, script));
  }

  std::unique_ptr<RunningSorvel> run() {
    server.push(Script::stream(sse::reply(
        sse::tool_use_block("toolu_1", "act", {json{{"action", "website"}, {"target", shop}}.dump()}),
        "tool_use")));
    server.push(Script::stream(sse::reply(
        sse::tool_use_block(
            "toolu_2", "act",
            {json{{"action", "click"}, {"picture", 1}, {"x", 0.5}, {"y", 0.5}, {"name", "Add to cart"}}
                 .dump()}),
        "tool_use")));
    server.push(Script::stream(sse::reply(sse::text_block({"It is in ", "the cart."}))));
    const std::map<std::string, std::optional<std::string>> env = {
        {"SORVEL_BRAIN", "claude"},
        {"SORVEL_WAY", "background"},
        {"SORVEL_ADD_ON", "on"},
        {"SORVEL_PRIVATE", std::nullopt},
        {"ANTHROPIC_API_KEY", "sk-ant-e2e-test"},
        {"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())},
        {"CHROME_STANDIN_DIR", path_to_utf8(records.path())},
        {"CHROME_STANDIN_HOST", path_to_utf8(beside_this_program(L"sorvel.exe"))},
        {"CHROME_STANDIN_ORIGIN", std::string(addon_origin)},
        {"CHROME_STANDIN_SCRIPT", path_to_utf8(script_path)}};
    for (const auto& [name, value] : env) scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    return std::make_unique<RunningSorvel>(L"do \"put the lamp in my cart\"", outputs.path(), L"do");
  }
  std::string history() { return file(L"history.jsonl").value_or(""); }

  TempFolder records{"background-chrome"};
  std::filesystem::path script_path = records.path() / L"script.txt";
  ScriptedMessagesServer server;
  std::vector<std::unique_ptr<ScopedEnv>> scoped;
};

TEST_F(BackgroundDo, ChromeIsStartedAndTheWorkGoesThroughTheAddon) {
  write_script("");
  auto app = run();
  ASSERT_TRUE(app->started());
  const std::optional<DWORD> code = app->wait_exit(120s);
  ASSERT_TRUE(code) << app->out() << app->err();
  EXPECT_EQ(*code, 0u) << app->err();
  EXPECT_NE(app->out().find("Sorvel: It is in the cart.\n"), std::string::npos) << app->out() << app->err();

  const std::vector<Record> runs = records_in(records.path());
  ASSERT_EQ(runs.size(), 1u) << "Chrome was started once";
  EXPECT_EQ(runs[0].all("arg"), std::vector<std::string>{"--no-startup-window"});

  std::vector<std::string> words;
  std::set<std::uint64_t> works;
  for (const json& r : requests()) {
    words.push_back(r.value("do", ""));
    if (r.contains("work")) works.insert(r.value("work", std::uint64_t{0}));
  }
  // The turn's end tells the add-on that its work is over.
  EXPECT_EQ(words, (std::vector<std::string>{"begin", "open", "see", "at", "click", "see", "end"}));
  EXPECT_EQ(works.size(), 1u) << "all under the turn's work";

  // The brain read the page as the add-on saw it, in Sorvel's own window.
  const std::vector<RecordedRequest> asked = server.requests();
  ASSERT_EQ(asked.size(), 3u);
  const std::string second = asked[1].body["messages"].dump();
  EXPECT_NE(
      second.find("Picture 1 shows Sorvel's own Chrome window: \\\"" + shop + "\\\", title \\\"Shop\\\"."),
      std::string::npos)
      << second.substr(0, 3000);
  EXPECT_NE(history().find("\"how\":\"finished\""), std::string::npos) << history();
  // For a person reading the run: what the add-on got, and the look as the
  // brain read it.
  std::cout << read_whole_file(records.path() / L"add-on.log").value_or("");
  for (const json& message : asked[1].body["messages"]) {
    const json content = message.value("content", json::array());
    for (const json& part : content.is_array() ? content : json::array()) {
      if (!part.is_object() || part.value("type", "") != "tool_result") continue;
      const json result = part.value("content", json());
      if (result.is_string()) std::cout << "look: " << result.get<std::string>() << "\n";
      for (const json& piece : result.is_array() ? result : json::array())
        if (piece.is_object() && piece.value("type", "") == "text")
          std::cout << "look: " << piece.value("text", "") << "\n";
    }
  }
}

TEST_F(BackgroundDo, CancelInChromeStopsTheWork) {
  write_script("cancelled");
  auto app = run();
  ASSERT_TRUE(app->started());
  const std::optional<DWORD> code = app->wait_exit(120s);
  ASSERT_TRUE(code) << app->out() << app->err();
  EXPECT_EQ(*code, 0u) << app->err();
  EXPECT_NE(app->out().find("You pressed Cancel in Chrome, so I stopped."), std::string::npos)
      << app->out() << app->err();
  std::vector<std::string> words;
  for (const json& r : requests()) words.push_back(r.value("do", ""));
  EXPECT_EQ(std::count(words.begin(), words.end(), "click"), 0) << "nothing done after Cancel";
  EXPECT_NE(history().find("\"how\":\"stopped\""), std::string::npos) << history();
}

}  // namespace
}  // namespace sorvel::testing

// Steps a brain took, learned and kept as a person meets it: `sorvel do`
// offers to keep them; `sorvel app` learns them again and keeps them when the
// person clicks Keep on its page; the next `sorvel do` with Notepad in front
// does them again and asks no brain. The brain is this test's scripted
// Messages server, the page's browser the Edge stand-in, and xdotool the
// person.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/face_windows.h"
#include "e2e/page_requests.h"
#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "system/sockets.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string request = "type hi in notepad";
const std::string offer = "I learned the steps for this in notepad. Keep them, so next time needs no brain?";

class LearnedSteps : public DataFolders {
 protected:
  LearnedSteps() : DataFolders("learned") {
    for (const auto& [name, value] : brain_env()) scoped.push_back(std::make_unique<ScopedEnv>(name, value));
  }

  std::map<std::string, std::optional<std::string>> brain_env() const {
    return {{"SORVEL_BRAIN", "claude"},
            {"SORVEL_WAY", std::nullopt},
            {"SORVEL_PRIVATE", std::nullopt},
            {"ANTHROPIC_API_KEY", "sk-ant-e2e-test"},
            {"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())}};
  }
  // The brain presses h and i in the window in front, then says so.
  void brain_types_hi() {
    for (const char* key : {"h", "i"}) {
      const std::string id = std::string("toolu_") + key;
      server.push(Script::stream(sse::reply(
          sse::tool_use_block(id, "act", {json{{"action", "keys"}, {"keys", key}}.dump()}), "tool_use")));
    }
    server.push(Script::stream(sse::reply(sse::text_block({"Typed hi."}))));
  }
  ProgramRun sorvel_do() {
    return run_program(beside_this_program(L"sorvel.exe"), L"do \"" + to_wide(request) + L"\"", brain_env(),
                       90000);
  }
  bool notepad_in_front() {
    return notepad.edit() != nullptr && window_to_front(notepad.window()) &&
           wait_until([&] { return GetForegroundWindow() == notepad.window(); });
  }
  // The person clicks into Notepad's text, which also brings it to the front.
  bool click_notepad() {
    RECT r{};
    GetWindowRect(notepad.edit(), &r);
    return run_xdotool(L"mousemove " + std::to_wstring((r.left + r.right) / 2) + L" " +
                       std::to_wstring((r.top + r.bottom) / 2)) &&
           run_xdotool(L"click 1");
  }
  // A page command sent after the person's click, as the page's buttons do;
  // a click xdotool lost is made again.
  Reply command_after_click(std::uint16_t port, const std::string& root, const std::string& word,
                            const std::string& body = {}) {
    Reply reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!click_notepad()) continue;
      if (wait_until(
              [&] {
                reply = ask_page(port, "POST", root + word, body);
                return status(reply) != "HTTP/1.1 403 Forbidden";
              },
              1s))
        break;
    }
    return reply;
  }

  ScriptedMessagesServer server;
  std::vector<std::unique_ptr<ScopedEnv>> scoped;
  Notepad notepad;
};

TEST_F(LearnedSteps, DoOffersThePageKeepsAndTheNextDoNeedsNoBrain) {
  ASSERT_TRUE(notepad_in_front()) << "notepad did not come to the front";

  // `do`: the brain types, and the steps are offered; nothing is kept yet.
  brain_types_hi();
  const ProgramRun first = sorvel_do();
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_TRUE(first.out.starts_with("You: " + request + "\n")) << first.out;
  EXPECT_TRUE(first.out.ends_with("(" + offer + ")\nSorvel: Typed hi.\n")) << first.out << first.err;
  EXPECT_TRUE(wait_until([&] { return notepad.text() == "hi"; })) << notepad.text();
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_FALSE(file(L"saved-steps.json")) << "kept without Keep";

  // `app`: asked on its page, the brain types again; Keep on the page keeps.
  // The page window is the stand-in loader's, beside a copy of the program.
  TempFolder copy("learned-copy");
  const ScopedEnv log("WEBVIEW2_STANDIN_LOG", path_to_utf8(outputs.path() / L"webview2.log"));
  std::filesystem::copy_file(beside_this_program(L"sorvel.exe"), copy.path() / L"sorvel.exe");
  std::filesystem::copy_file(beside_this_program(L"standin_webview2.dll"),
                             copy.path() / L"WebView2Loader.dll");
  brain_types_hi();
  {
    RunningSorvel app(L"app", outputs.path(), L"learned-app", {}, copy.path() / L"sorvel.exe");
    ASSERT_TRUE(wait_for_door(app)) << app.err();
    std::smatch address;
    std::string loaded;
    ASSERT_TRUE(wait_until(
        [&] {
          loaded = read_whole_file(outputs.path() / L"webview2.log").value_or("");
          return std::regex_search(
              loaded, address,
              std::regex("SorvelWindow navigate http://127\\.0\\.0\\.1:([0-9]+)/([0-9a-f]{32})"));
        },
        30s))
        << loaded << app.err();
    const auto port = static_cast<std::uint16_t>(std::stoi(address[1]));
    const Reply page = ask_page(port, "GET", "/" + address[2].str());
    std::smatch base;
    ASSERT_TRUE(std::regex_search(page.body, base, std::regex("/([0-9a-f]{32})/"))) << status(page);
    const std::string root = "/" + base[1].str() + "/";
    ASSERT_TRUE(
        wait_until([&] { return status(ask_page(port, "GET", root + "state")) == "HTTP/1.1 200 OK"; }, 120s))
        << app.err();

    // The page answers before the app's first frames are drawn, and work
    // that starts before then is stopped as a window that stopped answering:
    // the bar's text box opening on a click on the face shows the frames run.
    const std::optional<RECT> face = wait_for_face(app.process_id());
    ASSERT_TRUE(face && open_text_box(app.process_id(), *face)) << app.err();
    ASSERT_TRUE(run_xdotool(L"key Escape"));
    ASSERT_TRUE(wait_until([&] { return !window_of_size(app.process_id(), 370, -1); }, 20s));
    ASSERT_TRUE(notepad_in_front());
    const Reply asked = command_after_click(port, root, "ask", request);
    ASSERT_EQ(status(asked), "HTTP/1.1 200 OK") << asked.body;
    std::string state;
    ASSERT_TRUE(wait_until(
        [&] {
          state = ask_page(port, "GET", root + "state?after=0").body;
          return state.find("\"text\":\"Typed hi.\"") != std::string::npos;
        },
        60s))
        << state << app.out() << app.err();
    EXPECT_NE(state.find("\"text\":\"" + offer + "\",\"took\":null,\"who\":\"keep\""), std::string::npos)
        << state;
    EXPECT_TRUE(wait_until([&] { return notepad.text() == "hihi"; })) << notepad.text();
    EXPECT_EQ(server.requests().size(), 6u);
    const std::string summary = R"({"app":"notepad","request":"type hi in notepad","steps":2})";
    const json skills = json::parse(ask_page(port, "GET", root + "skills").body, nullptr, false);
    EXPECT_EQ(skills.value("waiting", json()), json::parse(summary)) << skills.dump();

    const Reply kept = command_after_click(port, root, "routine-keep");
    EXPECT_EQ(status(kept), "HTTP/1.1 200 OK") << kept.body;
    const json saved = json::parse(file(L"saved-steps.json").value_or(""), nullptr, false);
    EXPECT_EQ(saved, json::parse(R"([{"app": "notepad", "request": "type hi in notepad",
        "steps": [{"action": "keys", "keys": "h"}, {"action": "keys", "keys": "i"}]}])"))
        << file(L"saved-steps.json").value_or("(none)");
    EXPECT_EQ(ask_page(port, "GET", root + "routines").body, "{\"routines\":[" + summary + "]}");

    const Reply quit = command_after_click(port, root, "quit");
    EXPECT_EQ(status(quit), "HTTP/1.1 200 OK") << quit.body;
    EXPECT_EQ(app.wait_exit(30000ms).value_or(99), 0u) << app.err();
  }

  // `do` again with Notepad in front: the kept steps, and no brain.
  ASSERT_TRUE(notepad_in_front()) << "notepad did not come to the front";
  const ProgramRun second = sorvel_do();
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.exit_code, 0u) << second.err;
  EXPECT_TRUE(second.out.starts_with(
      "You: " + request + "\n(\u2713 1/2 Pressed h)\n(\u2713 2/2 Pressed i)\n(\u2713 All 2 steps done in "))
      << second.out << second.err;
  EXPECT_TRUE(second.out.ends_with(" s)\nSorvel: Done, from the steps that worked before, with no brain.\n"))
      << second.out;
  EXPECT_TRUE(wait_until([&] { return notepad.text() == "hihihi"; })) << notepad.text();
  EXPECT_EQ(server.requests().size(), 6u) << "the brain was asked";
  const std::string history = file(L"history.jsonl").value_or("");
  EXPECT_NE(history.find("\"brain\":\"saved steps\""), std::string::npos) << history;
}

}  // namespace
}  // namespace sorvel::testing

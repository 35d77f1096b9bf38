// `sorvel do` in the way "show only", as a person runs it with notepad in
// front: the brain (the scripted Messages server of this test) plans three
// steps on notepad, Sorvel shows them and does none, and the brain is told
// so. Notepad's text and its caret are left as the person left them.
#include <gtest/gtest.h>

#include <string>

#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class ShowOnly : public DataFolders {
 protected:
  ShowOnly() : DataFolders("show-only") {}

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"SORVEL_BRAIN", "claude"},
            {"SORVEL_WAY", "show"},
            {"SORVEL_PRIVATE", std::nullopt},
            {"ANTHROPIC_API_KEY", "sk-ant-e2e-test"},
            {"SORVEL_CLAUDE_API_ADDRESS", "http://127.0.0.1:" + std::to_string(server.port())}};
  }

  ScriptedMessagesServer server;
};

// The text of the tool result that a request carries back for `id`.
std::string tool_result_text(const json& body, const std::string& id) {
  for (const json& message : body.value("messages", json::array()))
    for (const json& block : message.value("content", json::array())) {
      if (!block.is_object() || block.value("type", "") != "tool_result" ||
          block.value("tool_use_id", "") != id)
        continue;
      const json& content = block["content"];
      if (content.is_string()) return content.get<std::string>();
      std::string text;
      for (const json& part : content)
        if (part.value("type", "") == "text") text += part.value("text", "");
      return text;
    }
  return "<no result for " + id + ">";
}

int visible_windows_of(DWORD process) {
  struct Count {
    DWORD process;
    int n = 0;
  } count{process};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* c = reinterpret_cast<Count*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == c->process && IsWindowVisible(w)) ++c->n;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.n;
}

TEST_F(ShowOnly, ThreeStepsOnNotepadAreShownAndNoneIsDone) {
  Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
  const std::string before = "Words the person wrote.";
  SetWindowTextW(notepad.edit(), L"Words the person wrote.");
  // The caret at the start: the planned click, in the empty part below the
  // line, would put it at the line's end.
  SendMessageW(notepad.edit(), EM_SETSEL, 0, 0);
  ASSERT_EQ(notepad.text(), before);
  ASSERT_TRUE(window_to_front(notepad.window()));
  ASSERT_TRUE(drawn_at(notepad.middle()));

  // A click into notepad's text, typing over it and a save: each of them
  // would change notepad's text or its file, were it done.
  const POINT at = notepad.middle();
  const json steps = {{"action", "steps"},
                      {"picture", 1},
                      {"steps",
                       {{{"action", "click"},
                         {"x", (at.x + 0.5) / 1280.0},
                         {"y", (at.y + 0.5) / 800.0},
                         {"name", "Text"},
                         {"reason", "Into the text"}},
                        {{"action", "type"}, {"text", "Sorvel typed this"}, {"reason", "Write the line"}},
                        {{"action", "keys"}, {"keys", "ctrl+s"}, {"reason", "Save it"}}}}};
  server.push(Script::stream(sse::reply(sse::tool_use_block("toolu_look", "look", {"{}"}), "tool_use")));
  server.push(
      Script::stream(sse::reply(sse::tool_use_block("toolu_steps", "act", {steps.dump()}), "tool_use")));
  server.push(Script::stream(sse::reply(sse::text_block({"I showed you the three steps."}))));

  ProgramRun run = run_program(beside_this_program(L"sorvel.exe"),
                               L"do \"write a line in notepad and save it\"", env(), 120000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_NE(run.out.find("Sorvel: I showed you the three steps.\n"), std::string::npos) << run.out << run.err;

  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u) << run.out << run.err;
  EXPECT_EQ(tool_result_text(requests[2].body, "toolu_steps"),
            "Shown to the person: all 3 steps, none done. The screen did not change.");
  EXPECT_EQ(notepad.text(), before);
  EXPECT_EQ(SendMessageW(notepad.edit(), EM_GETSEL, 0, 0), 0) << "the caret moved";
  // No ctrl+s reached notepad either: it opened no save dialog.
  EXPECT_EQ(visible_windows_of(notepad.process_id()), 1) << "notepad shows a dialog";
}

}  // namespace
}  // namespace sorvel::testing

// The Codex app-server child: its command line, the messages it writes, the
// answers Sorvel gives its requests, the handshake, turns and the kept child.
#include "brain/codex.h"

#include <gtest/gtest.h>

#include <fstream>

#include "brain/child_brain_support.h"
#include "system/files.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using K = CodexMessage::Kind;

TEST(CodexCommand, TheFullLineWithToolsAndTheBareOne) {
  CodexToolServer tools{path_from_utf8("C:\\Program Files\\Sorvel\\sorvel.exe"), "50123 ab12"};
  ChildCommand c =
      codex_command(path_from_utf8("C:\\Tools\\codex.exe"), path_from_utf8("C:\\Data\\codex\\home"),
                    "Be brief.\nSay \"hi\".", tools, brain_session_tools);
  const std::vector<std::string> want = {
      "-c",        R"(developer_instructions="Be brief.\nSay \"hi\".")",
      "-c",        R"(mcp_servers.sorvel.command="C:\\Program Files\\Sorvel\\sorvel.exe")",
      "-c",        R"(mcp_servers.sorvel.args=["mcp"])",
      "-c",        R"(mcp_servers.sorvel.env_vars=["SORVEL_DOOR"])",
      "-c",        "mcp_servers.sorvel.required=true",
      "-c",        R"(mcp_servers.sorvel.enabled_tools=["look","act","draw","status","job"])",
      "-c",        "mcp_servers.sorvel.tool_timeout_sec=600",
      "-c",        R"(mcp_servers.sorvel.omit_tools_from=["code_mode"])",
      "app-server"};
  EXPECT_EQ(c.args, want);
  // The door's token stands in the child's environment only, never on its
  // command line, which every program of the user can read.
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(c.env, (Env{{"CODEX_HOME", "C:\\Data\\codex\\home"}, {"SORVEL_DOOR", "50123 ab12"}}));
  for (const std::string& arg : c.args) EXPECT_EQ(arg.find("ab12"), std::string::npos) << arg;

  ChildCommand bare =
      codex_command(path_from_utf8("codex.exe"), path_from_utf8("h"), "", std::nullopt, {"look"});
  EXPECT_EQ(bare.args, (std::vector<std::string>{"-c", "developer_instructions=\"\"", "app-server"}));
  EXPECT_EQ(bare.env, (Env{{"CODEX_HOME", "h"}}));
}

TEST(CodexReader, EachLineBecomesOneMessageUntilInvalidText) {
  const std::string lines = R"({"id":0,"result":{"ok":1}})"
                            "\r\n"
                            R"({"id":"7","result":{}})"
                            "\n"
                            R"({"id":-1,"error":{"message":"401 Unauthorized"}})"
                            "\n"
                            R"({"id":3,"error":{"code":1}})"
                            "\n"
                            R"({"id":"r1","method":"item/fileChange/requestApproval","params":{"a":1}})"
                            "\n"
                            R"({"method":"turn/completed"})"
                            "\n"
                            R"({"method":5,"id":2})"
                            "\n"
                            "no json\n"
                            "\xff\xfe\n"
                            R"({"method":"never read"})"
                            "\n";
  PieceSource source(lines, 5);
  auto [sender, receiver] = make_channel<CodexMessage>();
  read_codex_messages(source, sender);
  sender.reset();
  std::vector<CodexMessage> got;
  while (auto m = receiver.recv()) got.push_back(std::move(*m));
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].kind, K::Response);
  EXPECT_EQ(got[0].id, 0u);
  EXPECT_EQ(got[0].value, json({{"ok", 1}}));
  EXPECT_EQ(got[1].kind, K::Response);
  EXPECT_FALSE(got[1].id);  // a string id matches no request
  EXPECT_FALSE(got[2].id);
  EXPECT_EQ(got[2].error, "401 Unauthorized");
  EXPECT_EQ(got[3].error, "");
  EXPECT_EQ(got[4].kind, K::ServerRequest);
  EXPECT_EQ(got[4].id_value, "r1");
  EXPECT_EQ(got[4].method, "item/fileChange/requestApproval");
  EXPECT_EQ(got[5].kind, K::Notification);
  EXPECT_TRUE(got[5].value.is_null());
  EXPECT_EQ(got[6].kind, K::Response);  // an id with no string method
  EXPECT_EQ(got[7].kind, K::Other);
}

TEST(CodexErrorText, TheFirstMatchingRowDecides) {
  const std::string sign_in =
      "Codex is not signed in for Sorvel. Choose it again with \"sorvel brain codex\" to see how.";
  const std::pair<std::string, std::string> rows[] = {
      {"plan type is required for chatgpt authentication", sign_in},
      {"HTTP 401 and rate LIMIT", sign_in},
      {"429 Too Many Requests", "The limit of your Codex plan is reached. Try again later."},
      {"Network error", "Codex cannot reach the internet."},
      {"request TIMED OUT", "Codex cannot reach the internet."},
      {"model overloaded", "Codex had an error."},
  };
  for (const auto& [text, sentence] : rows) EXPECT_EQ(codex_error_text(text), sentence) << text;
}

TEST(CodexItems, OnlyThinkingTextAndSorvelsToolsAreAllowed) {
  const std::pair<json, bool> rows[] = {
      {{{"type", "agentMessage"}}, true},
      {{{"type", "reasoning"}}, true},
      {{{"type", "plan"}}, true},
      {{{"type", "userMessage"}}, true},
      {{{"type", "contextCompaction"}}, true},
      {{{"type", "mcpToolCall"}, {"server", "sorvel"}}, true},
      {{{"type", "mcpToolCall"}, {"server", "codex_apps"}}, false},
      {{{"type", "mcpToolCall"}}, false},
      {{{"type", "commandExecution"}}, false},
      {{{"type", "webSearch"}}, false},
      {{{"kind", "agentMessage"}}, false},
      {json(), false},
  };
  for (const auto& [item, allowed] : rows) EXPECT_EQ(allowed_codex_item(item), allowed) << item.dump();
}

// Codex's own requests and the lines Sorvel answers them with.
TEST(CodexAnswers, ApprovalsDeclinedSorvelsQuestionsAcceptedTheRestRefused) {
  LinePeers peers;
  HelperChildPtr child = *peers.starter()(ChildCommand{});
  const std::tuple<json, std::string, json> rows[] = {
      {7, "item/commandExecution/requestApproval", json::object()},
      {"s", "item/fileChange/requestApproval", json::object()},
      {8, "mcpServer/elicitation/request", {{"serverName", "sorvel"}}},
      {9, "mcpServer/elicitation/request", {{"serverName", "other"}}},
      {10, "mcpServer/elicitation/request", json::object()},
      {11, "account/chatgptAuthTokens/refresh", json::object()},
  };
  for (const auto& [id, method, params] : rows) ASSERT_TRUE(answer_codex_request(*child, id, method, params));
  EXPECT_EQ(peers.lines_read(0),
            (std::vector<std::string>{
                R"({"id":7,"result":{"decision":"decline"}})",
                R"({"id":"s","result":{"decision":"decline"}})",
                R"({"id":8,"result":{"action":"accept","content":{}}})",
                R"({"id":9,"result":{"action":"decline"}})",
                R"({"id":10,"result":{"action":"decline"}})",
                R"({"error":{"code":-32601,"message":"Sorvel does not allow that."},"id":11})",
            }));
}

// A fake app server: it answers the handshake and each turn/start, then
// writes the turn's lines the test gives it.
class CodexLife : public ::testing::Test, public ChildBrainRig {
 protected:
  CodexLife() {
    slot.platform = fake;
    slot.door = door;
    peers.default_plan.answer = [this](const std::string& line) { return answer(line); };
  }
  std::vector<std::string> answer(const std::string& line) {
    json m = json::parse(line);
    if (!m.contains("id") || !m.contains("method")) return {};
    const std::string id = m["id"].dump();
    if (m["method"] == "initialize") return {R"({"id":)" + id + R"(,"result":{"userAgent":"x"}})"};
    if (m["method"] == "thread/start") return {R"({"id":)" + id + R"(,"result":{"thread":{"id":"th-1"}}})"};
    if (m["method"] == "turn/start") {
      std::vector<std::string> out = {R"({"id":)" + id + R"(,"result":{"turn":{"id":"tu-1"}}})"};
      out.insert(out.end(), turn_lines.begin(), turn_lines.end());
      return out;
    }
    return {};
  }
  void sign_in() {
    fs::create_directories(data.path() / "codex" / "home");
    std::ofstream(data.path() / "codex" / "home" / "auth.json") << "{}";
  }
  RunningCodex& session() { return dynamic_cast<RunningCodex&>(*slot.session); }
  Done turn(const std::string& text = "hi") { return run_codex_turn(observer, session(), text, outcome); }
  static std::string note(const std::string& method, const json& params) {
    return json{{"method", method}, {"params", params}}.dump();
  }
  static std::string delta(const std::string& t) { return note("item/agentMessage/delta", {{"delta", t}}); }
  static std::string completed(const std::string& status = "completed") {
    return note("turn/completed", {{"turn", {{"status", status}, {"error", {{"message", "Network down"}}}}}});
  }
  static std::string tool_item(const std::string& phase, const std::string& server = "sorvel") {
    return note("item/" + phase, {{"item", {{"type", "mcpToolCall"}, {"server", server}}}});
  }

  CodexSlot slot;
  std::vector<std::string> turn_lines;
  RecordingObserver observer;
  BrainOutcome outcome;
};

TEST_F(CodexLife, NotSignedInStartsNothing) {
  Done started = start_codex(slot, "p", false, seams);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), codex_sign_in_sentence(data.path() / "codex" / "home"));
  EXPECT_EQ(peers.starts(), 0u);
  EXPECT_EQ(read_whole_file(data.path() / "codex" / "home" / "config.toml").value_or(""), codex_config_text);
}

TEST_F(CodexLife, TheHandshakeAndAKeptChild) {
  sign_in();
  ASSERT_TRUE(start_codex(slot, "p", true, seams));
  ASSERT_EQ(peers.starts(), 1u);
  const LinePeerRecord child = peers.record(0);
  EXPECT_EQ(child.command.folder, data.path() / "codex");
  EXPECT_EQ(child.command.job, ChildJob::Own);
  const std::string cwd = json(path_to_utf8(data.path() / "codex")).dump();
  EXPECT_EQ(
      child.lines_read,
      (std::vector<std::string>{
          R"({"id":0,"method":"initialize","params":{"clientInfo":{"name":"sorvel","title":"Sorvel","version":"0.1.0"}}})",
          R"({"method":"initialized","params":{}})",
          R"({"id":1,"method":"thread/start","params":{"approvalPolicy":"on-request","cwd":)" + cwd +
              R"(,"sandbox":"read-only"}})"}));
  EXPECT_EQ(session().thread_id, "th-1");
  const std::string door_value = session().token->door_value();
  EXPECT_TRUE(door_admits(door_value));
  EXPECT_NE(std::ranges::find(child.command.env,
                              std::pair<std::string, std::optional<std::string>>("SORVEL_DOOR", door_value)),
            child.command.env.end());

  // The same instructions and flag keep the child, even a dead one, up to
  // 25 turns; then, or with other instructions or flag, a new one.
  peers.kill(0);
  session().turns = 24;
  ASSERT_TRUE(start_codex(slot, "p", true, seams));
  EXPECT_EQ(peers.starts(), 1u);
  Done dead = turn();
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error(), "Codex ended before it had answered.");
  ASSERT_TRUE(start_codex(slot, "p", true, seams));
  EXPECT_EQ(peers.starts(), 2u);
  EXPECT_TRUE(peers.record(0).dropped);
  EXPECT_FALSE(door_admits(door_value));
  ASSERT_TRUE(start_codex(slot, "p", false, seams));
  EXPECT_EQ(peers.starts(), 3u);
  EXPECT_FALSE(door->brain_slot.has_value());
  ASSERT_TRUE(start_codex(slot, "p ", false, seams));
  EXPECT_EQ(peers.starts(), 4u);
  end_codex_session(slot);
  EXPECT_TRUE(peers.record(3).dropped);
}

TEST_F(CodexLife, FailedStartsLeaveNothingRunning) {
  sign_in();
  struct Case {
    std::string label;
    std::function<void(CodexLife&)> arrange;
    std::string sentence;
  } cases[] = {
      {"not installed", [](CodexLife& t) { t.codex.reset(); }, "Codex is not installed."},
      {"no own program", [](CodexLife& t) { t.seams.own_program = [] { return std::optional<fs::path>(); }; },
       "I could not find myself."},
      {"start fails", [](CodexLife& t) { t.peers.plans.push_back({.start_fails = true}); },
       "Codex could not be started."},
      {"no stdout", [](CodexLife& t) { t.peers.plans.push_back({.output_piped = false}); },
       "Codex said nothing."},
      {"silent child",
       [](CodexLife& t) {
         t.peers.plans.push_back({});
         t.fake->clock_step = 1s;
       },
       "Codex did not start."},
      {"no thread id",
       [](CodexLife& t) {
         t.peers.plans.push_back({.answer = [](const std::string& line) -> std::vector<std::string> {
           json m = json::parse(line);
           if (!m.contains("id")) return {};
           return {json{{"id", m["id"]}, {"result", {{"thread", {{"id", 5}}}}}}.dump()};
         }});
       },
       "Codex did not start."},
      {"error answer",
       [](CodexLife& t) {
         t.peers.plans.push_back({.answer = [](const std::string& line) -> std::vector<std::string> {
           json m = json::parse(line);
           return {json{{"id", m["id"]}, {"error", {{"message", "Not logged in"}}}}.dump()};
         }});
       },
       "Codex is not signed in for Sorvel. Choose it again with \"sorvel brain codex\" to see how."},
  };
  for (auto& c : cases) {
    codex = path_from_utf8("C:\\Tools\\codex.exe");
    seams.own_program = [] { return std::optional(path_from_utf8("C:\\sorvel.exe")); };
    peers.plans.clear();
    fake->clock_step = 0s;
    const std::size_t before = peers.starts();
    c.arrange(*this);
    Done started = start_codex(slot, "p", true, seams);
    ASSERT_FALSE(started) << c.label;
    EXPECT_EQ(started.error(), c.sentence) << c.label;
    EXPECT_FALSE(slot.session) << c.label;
    for (std::size_t i = before; i < peers.starts(); ++i) EXPECT_TRUE(peers.record(i).dropped) << c.label;
    EXPECT_FALSE(door->brain_slot.has_value()) << c.label;
  }
}

TEST_F(CodexLife, ATurnWithTwoToolCallsKeepsTheTextBeforeThem) {
  sign_in();
  turn_lines = {delta("Let me "),
                delta("look. "),
                tool_item("started"),
                tool_item("completed"),
                note("item/started", {{"item", {{"type", "reasoning"}}}}),
                tool_item("started"),
                delta("It is "),
                delta("open."),
                completed()};
  ASSERT_TRUE(start_codex(slot, "p", true, seams));
  ASSERT_TRUE(turn("two\nlines"));
  EXPECT_EQ(
      peers.lines_read(0)[3],
      R"({"id":2,"method":"turn/start","params":{"effort":"low","input":[{"text":"two\nlines","type":"text"}],)"
      R"("threadId":"th-1"}})");
  EXPECT_EQ(outcome.steps, 3u);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.answer, "Let me look.");
  EXPECT_EQ(observer.answers, (std::vector<std::string>{"Let me", "Let me look.", "It is", "It is open."}));
  EXPECT_EQ(session().turns, 1u);
}

TEST_F(CodexLife, TheLastCompletedMessageOrElseTheStreamedText) {
  sign_in();
  turn_lines = {
      delta("draft"), note("item/completed", {{"item", {{"type", "agentMessage"}, {"text", " first "}}}}),
      note("item/completed", {{"item", {{"type", "agentMessage"}, {"text", "second"}}}}), completed()};
  ASSERT_TRUE(start_codex(slot, "p", false, seams));
  ASSERT_TRUE(turn());
  EXPECT_EQ(outcome.answer, "second");

  turn_lines = {delta("  only streamed  "), completed()};
  outcome = {};
  ASSERT_TRUE(turn());
  EXPECT_EQ(outcome.answer, "only streamed");

  turn_lines = {delta("x"), completed("interrupted")};
  outcome = {};
  ASSERT_TRUE(turn());
  EXPECT_FALSE(outcome.finished);
  EXPECT_TRUE(outcome.answer.empty());
}

TEST_F(CodexLife, ItsOwnToolsStopTheTurnWithAnInterrupt) {
  sign_in();
  for (const std::string& foreign : {tool_item("started", "codex_apps"),
                                     note("item/completed", {{"item", {{"type", "commandExecution"}}}}),
                                     note("item/started", json::object())}) {
    turn_lines = {foreign, completed()};
    ASSERT_TRUE(start_codex(slot, "p", false, seams));
    const std::size_t child = peers.starts() - 1;
    Done stopped = turn();
    ASSERT_FALSE(stopped) << foreign;
    EXPECT_EQ(stopped.error(),
              "Codex tried to use a tool of its own, so I stopped it. Only Sorvel's tools are allowed.");
    EXPECT_EQ(
        peers.lines_read(child).back(),
        R"({"id":9223372036854775807,"method":"turn/interrupt","params":{"threadId":"th-1","turnId":"tu-1"}})");
    end_codex_session(slot);
  }
}

TEST_F(CodexLife, RequestsInTheTurnAreAnsweredAndErrorsMapped) {
  sign_in();
  turn_lines = {
      R"({"id":"a1","method":"item/commandExecution/requestApproval","params":{}})",
      R"({"id":44,"method":"mcpServer/elicitation/request","params":{"serverName":"sorvel"}})",
      note("error", {{"willRetry", true}, {"error", {{"message", "Reconnecting... 1/5"}}}}),
      note("error", {{"willRetry", false},
                     {"error", {{"message", "plan type is required for chatgpt authentication"}}}})};
  ASSERT_TRUE(start_codex(slot, "p", false, seams));
  Done failed = turn();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Codex is not signed in for Sorvel. Choose it again with \"sorvel brain codex\" to see how.");
  EXPECT_EQ(observer.doing, (std::vector<std::string>{"Codex had trouble. Trying again."}));
  const auto lines = peers.lines_read(0);
  EXPECT_EQ(std::vector(lines.end() - 2, lines.end()),
            (std::vector<std::string>{R"({"id":"a1","result":{"decision":"decline"}})",
                                      R"({"id":44,"result":{"action":"accept","content":{}}})"}));

  turn_lines = {completed("failed")};
  Done status = turn();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Codex cannot reach the internet.");
}

TEST_F(CodexLife, SilenceTimesOutOnlyWhileNoToolRunsAndAClosedOutputEndsIt) {
  sign_in();
  ASSERT_TRUE(start_codex(slot, "p", false, seams));
  fake->clock_step = 1s;
  int asks = 0;
  observer.tool = [&] { return ++asks <= 200; };
  const Duration began = fake->clock_now();
  Done quiet = turn();
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "Codex took too long to answer.");
  EXPECT_GT(fake->clock_now() - began, 200s);

  // The child's output closes after a first piece of text.
  fake->clock_step = 0s;
  observer.tool = [&] {
    if (!observer.answers.empty()) peers.close_output(0);
    return false;
  };
  turn_lines = {delta("half")};
  Done ended = turn();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "Codex ended before it had answered.");
}

TEST_F(CodexLife, AStopEndsTheTurnWithoutAnAnswer) {
  sign_in();
  turn_lines = {delta("partial")};
  ASSERT_TRUE(start_codex(slot, "p", false, seams));
  observer.stop_after = 3;
  ASSERT_TRUE(turn());
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(outcome.steps, 1u);
}

TEST_F(CodexLife, AStringIdNeverAnswersARequest) {
  sign_in();
  peers.plans.push_back({.answer = [](const std::string& line) -> std::vector<std::string> {
    json m = json::parse(line);
    if (!m.contains("id")) return {};
    return {json{{"id", m["id"].dump()}, {"result", {}}}.dump()};
  }});
  fake->clock_step = 1s;
  const Duration began = fake->clock_now();
  Done started = start_codex(slot, "p", false, seams);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Codex did not start.");
  EXPECT_GE(fake->clock_now() - began, 20s);
}

}  // namespace
}  // namespace sorvel::testing

#include "door.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app_run/records.h"
#include "door_client.h"
#include "door_rig.h"
#include "support/byte_streams.h"
#include "support/scripted_listener.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testing::addon_token;
using testing::brain_token;
using testing::door_token;
using testing::DoorRig;
using testing::job_token;

std::string tools_of(const std::string& reply_line) {
  std::string names;
  const json reply = json::parse(reply_line);
  for (const json& t : reply["result"]["tools"]) names += t["name"].get<std::string>() + " ";
  return names;
}

constexpr std::string_view list_then_end = "{\"id\":1,\"method\":\"tools/list\"}\n";

TEST(Door, OpensWhatEachTokenOpens) {
  DoorRig door;
  door.state->session_slot.set(brain_token, true);
  door.state->job_slot.set(job_token, std::make_shared<JobState>());
  struct Case {
    std::string what;
    std::string line;
    std::string begins;  // what the door's answer starts with
    std::string tools;   // the tools listed after "ok", if any
  };
  const std::vector<Case> cases = {
      {"door.txt's token", door_token + "\n", "ok\n", "look act draw status stop "},
      {"a brain session's token", brain_token + "\n", "ok\n", "look act draw status job "},
      {"the add-on's token", addon_token + "\n", "ok\n", ""},
      {"a job's token", job_token + "\n", "ok\n", "list read make_folder move write change recycle now "},
      {"a token with its carriage return", door_token + "\r\n", "", ""},
      {"a wrong token", std::string(32, 'e') + "\n", "", ""},
      {"one letter short", door_token.substr(1) + "\n", "", ""},
      {"an empty line", "\n", "", ""},
      {"the token within 101 bytes", door_token + std::string(69, ' ') + "\n", "", ""},
      {"its first 16 bytes right, the rest wrong", door_token.substr(0, 16) + std::string(16, 'e') + "\n", "",
       ""},
      {"the token and one byte more", door_token + "d\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = door.answer_to(c.line + std::string(list_then_end));
    if (c.begins.empty()) {
      EXPECT_EQ(got, "");
      continue;
    }
    ASSERT_TRUE(got.starts_with(c.begins)) << got;
    got.erase(0, c.begins.size());
    if (c.tools.empty())
      EXPECT_EQ(got, "");
    else
      EXPECT_EQ(tools_of(got.substr(0, got.find('\n'))), c.tools);
  }
}

TEST(Door, ClosesASilentClientAfterTwoSeconds) {
  DoorRig door;
  auto s = door.connect();
  (void)s->write_all(door_token.substr(0, 10));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(DoorRig::read_to_end(*s), "");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1900ms);
}

TEST(Door, AReplacedOrReleasedTokenNoLongerOpensAndItsConnectionsClose) {
  DoorRig door;
  door.state->session_slot.set(brain_token, true);
  auto first = door.connect();
  (void)first->write_all(brain_token + "\n");
  EXPECT_EQ(read_door_reply(*first), "ok");
  const std::string newer(32, 'c');
  door.state->session_slot.set(newer, true);
  EXPECT_EQ(DoorRig::read_to_end(*first), "");
  EXPECT_EQ(door.answer_to(brain_token + "\n"), "");

  // A late release of the token it replaced leaves the newer one alone.
  door.state->session_slot.release(brain_token);
  auto second = door.connect();
  (void)second->write_all(newer + "\n");
  EXPECT_EQ(read_door_reply(*second), "ok");
  door.state->session_slot.release(newer);
  EXPECT_EQ(DoorRig::read_to_end(*second), "");
  EXPECT_EQ(door.answer_to(newer + "\n"), "");
}

TEST(Door, ServesTwoOutsideAssistantsAtOnceEachWithItsOwnName) {
  DoorRig door;
  std::vector<std::shared_ptr<TcpStream>> clients;
  for (const char* name : {"First", "Second"}) {
    auto s = door.connect();
    (void)s->write_all(door_token + "\n");
    EXPECT_EQ(read_door_reply(*s), "ok");
    (void)s->write_all(
        json{{"id", 1}, {"method", "initialize"}, {"params", {{"clientInfo", {{"name", name}}}}}}.dump() +
        "\n");
    clients.push_back(s);
  }
  for (auto& s : clients) {
    (void)s->write_all("{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n");
    s->finish_writing();
    const std::string all = DoorRig::read_to_end(*s);
    const std::size_t nl = all.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(
        all.substr(nl + 1),
        R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"Ready. No question is waiting.","type":"text"}],"isError":false}})"
        "\n");
  }
}

TEST(Door, SixteenSilentClientsNeverKeepTheNextOneOut) {
  DoorRig door;
  std::vector<std::shared_ptr<TcpStream>> silent;
  for (std::size_t i = 0; i < door_max_waiting; ++i) silent.push_back(door.connect());
  const auto began = std::chrono::steady_clock::now();
  auto next = door.connect();
  (void)next->write_all(door_token + "\n");
  EXPECT_EQ(read_door_reply(*next), "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  // The one that waited longest made room, long before its token's time ran
  // out.
  EXPECT_EQ(DoorRig::read_to_end(*silent.front()), "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
  for (auto& s : silent) s->close();
}

// Brackets nested far deeper than any reader of the door needs.
std::string brackets(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Door, RefusesAnMcpLineNestedTooDeepAndAnswersTheNextOne) {
  DoorRig door;
  const std::string refused =
      R"({"error":{"code":-32700,"message":"That is not a proper message."},"id":null,"jsonrpc":"2.0"})"
      "\n";
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n";
  const std::string pong = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  // Each where a reader copies or dumps what it was given.
  const std::vector<std::pair<std::string, std::string>> deep = {
      {"an act's point",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"act","arguments":{"action":"click","x":)" +
           brackets(20000) + "}}}\n"},
      {"a step of steps",
       R"({"id":1,"method":"tools/call","params":{"name":"act","arguments":{"action":"steps","steps":[{"action":"type","text":)" +
           brackets(20000) + "}]}}}\n"},
      {"a cancel's request id",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + brackets(20000) +
           "}}\n"},
      {"a ping's own member, one level past the limit",
       R"({"id":1,"method":"ping","pad":)" + brackets(64) + "}\n"},
  };
  for (const auto& [what, line] : deep) {
    SCOPED_TRACE(what);
    EXPECT_EQ(door.answer_to(door_token + "\n" + line + ping), "ok\n" + refused + pong);
  }
  // At the limit the line is still read.
  EXPECT_EQ(door.answer_to(door_token + "\n" + R"({"id":2,"method":"ping","pad":)" + brackets(63) + "}\n"),
            "ok\n" + pong);
}

TEST(Door, TheAddOnLineIgnoresAnAnswerNestedTooDeepAndGoesOn) {
  DoorRig door;
  AddonLink& link = *door.state->addon;
  auto s = door.connect();
  (void)s->write_all(addon_token + "\n");
  ASSERT_EQ(read_door_reply(*s), "ok");
  const std::uint64_t waited = link.start_request();
  (void)s->write_all("{\"number\":" + std::to_string(waited) + ",\"ok\":{\"x\":" + brackets(20000) + "}}\n" +
                     "{\"hello\":\"0.9\"}\n");
  // The renew answers the hello that came after the deep line.
  EXPECT_EQ(read_door_reply(*s, 10s), "{\"do\":\"renew\"}");
  EXPECT_FALSE(link.take_answer().has_value());
  (void)s->write_all("{\"number\":" + std::to_string(waited) + ",\"ok\":{\"x\":[[1]]}}\n");
  std::optional<json> answer;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !answer && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
    answer = link.take_answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["ok"]["x"], json::parse("[[1]]"));
}

constexpr std::string_view ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
constexpr std::string_view pong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

TEST(Door, FailedAcceptsAreDroppedAndTheDoorGoesOn) {
  for (const std::vector<AcceptFailure>& failures : testing::failing_first_accepts()) {
    SCOPED_TRACE(failures.size());
    auto script = std::make_shared<testing::AcceptScript>(failures);
    DoorRig door(std::make_unique<testing::ScriptedListener>(script));
    EXPECT_EQ(door.answer_to(door_token + "\n" + std::string(ping)), "ok\n" + std::string(pong));
    testing::expect_pauses_after_failures(*script);
  }
}

TEST(Door, ClosingItsListenerClosesItsConnectionsAndWaitsForThem) {
  DoorRig door;
  auto session = door.connect();
  (void)session->write_all(door_token + "\n");
  ASSERT_EQ(read_door_reply(*session), "ok");
  auto silent = door.connect();
  door.stop();
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(DoorRig::read_to_end(*session), "");
  EXPECT_EQ(DoorRig::read_to_end(*silent), "");
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
}

TEST(Door, AReaderThatTakesTheWholeDoorFileForItsLineStillGetsIn) {
  DoorRig door;
  const std::string file = door_file_text(std::to_string(door.port) + " " + door_token, 4242);
  std::unique_ptr<TcpStream> joined = connect_door(file);
  EXPECT_NE(joined, nullptr);
}

TEST(DoorReply, ReadsOneShortLineAndLeavesTheRest) {
  auto made = listen_loopback();
  ASSERT_TRUE(made.has_value());
  auto client = connect_loopback((*made)->port(), 2s);
  ASSERT_TRUE(client.has_value());
  std::shared_ptr<TcpStream> server = (*made)->accept();
  (void)(*client)->write_all("ok\r\nnext\n" + std::string(120, 'x') + "\n\xff\n");
  EXPECT_EQ(read_door_reply(*server), "ok\r");
  EXPECT_EQ(read_door_reply(*server), "next");
  EXPECT_EQ(read_door_reply(*server), std::string(100, 'x'));
  EXPECT_EQ(read_door_reply(*server), std::string(20, 'x'));
  EXPECT_EQ(read_door_reply(*server), "\xef\xbf\xbd");
  (*client)->close();
  EXPECT_EQ(read_door_reply(*server), std::nullopt);
}

}  // namespace
}  // namespace sorvel

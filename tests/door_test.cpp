#include "door.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app_run/records.h"
#include "door_client.h"
#include "live/control_fixture.h"
#include "support/byte_streams.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ControlRig;

const std::string door_token(32, 'd');
const std::string addon_token(32, 'a');
const std::string brain_token(32, 'b');
const std::string job_token(32, 'j');

// A door on a loopback port, served as the app run serves it.
struct DoorRig {
  DoorRig() {
    state = std::make_shared<DoorState>(std::shared_ptr<ControlState>(rig, &rig->control), rig->link);
    auto made = listen_loopback();
    EXPECT_TRUE(made.has_value());
    listener = made->get();
    port = listener->port();
    thread = std::thread(serve_door, door_token, addon_token, std::move(*made), state);
  }
  ~DoorRig() {
    listener->close();
    thread.join();
  }

  std::shared_ptr<TcpStream> connect() {
    auto s = connect_loopback(port, 2s);
    EXPECT_TRUE(s.has_value());
    (*s)->set_read_limit(10s);
    return std::move(*s);
  }
  // What the door sends for `line` until it closes (or ten seconds pass).
  std::string answer_to(std::string_view line) {
    auto s = connect();
    (void)s->write_all(line);
    s->finish_writing();
    return read_to_end(*s);
  }
  static std::string read_to_end(TcpStream& s) {
    std::string all;
    for (std::string chunk; !(chunk = s.read_some(4096)).empty();) all += chunk;
    return all;
  }

  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  std::shared_ptr<DoorState> state;
  TcpListener* listener = nullptr;
  std::uint16_t port = 0;
  std::thread thread;
};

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

TEST(Door, ClosesConnectionsBeyondSixteenWaitingForTheirToken) {
  DoorRig door;
  std::vector<std::shared_ptr<TcpStream>> silent;
  for (std::size_t i = 0; i < door_max_waiting; ++i) silent.push_back(door.connect());
  // The door counts a connection as waiting once it accepted it; give it the
  // moment to accept them all.
  while (door.state->waiting_for_token.load() < door_max_waiting) std::this_thread::sleep_for(1ms);
  auto one_more = door.connect();
  (void)one_more->write_all(door_token + "\n");
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(DoorRig::read_to_end(*one_more), "");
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

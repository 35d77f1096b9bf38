#include "brain/messages.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/messages_cases.h"
#include "support/scripted_messages_server.h"

namespace sorvel::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class MessagesTable : public ::testing::TestWithParam<MessagesCase> {};

TEST_P(MessagesTable, EventsAndReply) {
  check_messages_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, MessagesTable, ::testing::ValuesIn(messages_cases()),
                         [](const auto& info) { return info.param.name; });

std::shared_ptr<const MessagesClient> client_for(const ScriptedMessagesServer& server,
                                                 std::optional<std::string> key,
                                                 std::chrono::milliseconds timeout = 10s) {
  const bool hosted = key.has_value();
  return std::make_shared<const MessagesClient>(
      MessagesClient{server.address(), std::move(key), timeout, hosted});
}

TEST(MessagesRequest, HeadersInOrderAndTheBodyUnchanged) {
  for (bool with_key : {true, false}) {
    const RecordedRequest request =
        post_one_request(with_key ? std::optional<std::string>("sk-1") : std::nullopt);
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    std::vector<std::string> expected = {"Host", "User-Agent", "content-type", "anthropic-version"};
    if (with_key) expected.push_back("x-api-key");
    expected.insert(expected.end(), {"Content-Length", "Connection"});
    EXPECT_EQ(names, expected);
    auto value = [&](std::string_view name) {
      for (const auto& [n, v] : request.headers) {
        if (n == name) return v;
      }
      return std::string("<none>");
    };
    EXPECT_EQ(value("User-Agent"), "sorvel");
    EXPECT_EQ(value("content-type"), "application/json");
    EXPECT_EQ(value("anthropic-version"), "2026-10-21");
    if (with_key) {
      EXPECT_EQ(value("x-api-key"), "sk-1");
    }
  }
}

TEST(MessagesRequest, ADroppedReceiverStopsTheThreadAtItsNextTextPiece) {
  ScriptedMessagesServer server;
  std::vector<std::string> pieces(20, "word ");
  std::string body = sse::message_start() + sse::text_block(pieces) + sse::message_stop();
  // One chunk per line, 50 ms apart: the whole stream would take a second.
  std::vector<std::size_t> splits;
  for (std::size_t at = body.find('\n'); at != std::string::npos && at + 1 < body.size();
       at = body.find('\n', at + 1)) {
    splits.push_back(at + 1);
  }
  Script script = Script::stream(body, splits, 50ms);
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  script.sent = [sent](std::size_t) { ++*sent; };
  const std::size_t chunks = splits.size() + 1;
  server.push(std::move(script));
  {
    auto events = start_messages_request(client_for(server, std::nullopt), sample_messages_body());
    auto first = events.recv_for(10s);
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), "text:word ");
  }
  ASSERT_TRUE(server.wait_for_closes(1, 10s));
  EXPECT_LT(sent->load(), chunks / 2) << "the thread read on after nobody listened";
}

TEST(MessagesRequest, AStalledRequestNobodyReadsEndsAtItsTimeOut) {
  ScriptedMessagesServer server;
  server.push(Script::stall_before_headers(30s));
  const auto start = std::chrono::steady_clock::now();
  { auto events = start_messages_request(client_for(server, std::nullopt, 400ms), sample_messages_body()); }
  ASSERT_TRUE(server.wait_for_closes(1, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(server.connections(), 1u);
}

// The time-out bounds the whole exchange: a stream that stalls just before
// it runs out ends when it runs out, not one whole time-out after the last
// bytes came.
TEST(MessagesRequest, AStreamThatStallsLateEndsAtTheOverallTimeOut) {
  const LateStallRun run = run_late_stall(1000ms, 900ms);
  EXPECT_EQ(run.events, std::vector<std::string>{"failed:The answer stopped in the middle."});
  EXPECT_GE(run.took, 1000ms);
  EXPECT_LT(run.took, 1300ms);
}

TEST(MessagesText, TransportSentences) {
  struct Row {
    HttpFailure failure;
    const char* hosted;
    const char* local;
  };
  for (const Row& row : {Row{HttpFailure::TimedOut, "The brain took too long to answer.",
                             "The brain took too long to answer."},
                         Row{HttpFailure::Tls, "I could not make a safe connection to Claude.",
                             "The local model stopped answering."},
                         Row{HttpFailure::Other, "I cannot reach Claude. Check the internet.",
                             "The local model stopped answering."}}) {
    EXPECT_EQ(messages_transport_sentence(row.failure, true), row.hosted);
    EXPECT_EQ(messages_transport_sentence(row.failure, false), row.local);
  }
}

TEST(MessagesJson, DepthLimitAndValidity) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_outside_json(nested(128)));
  EXPECT_FALSE(parse_outside_json(nested(129)));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_outside_json("{\"a\":\"" + std::string(500, '[') + "\\\"[\"}"));
  EXPECT_FALSE(parse_outside_json("\"\xc3\x28\""));
  EXPECT_FALSE(parse_outside_json(""));
  EXPECT_FALSE(parse_outside_json("{} {}"));
  EXPECT_EQ(*parse_outside_json(" {\"a\": [1, {\"b\": null}]} "), json::parse(R"({"a":[1,{"b":null}]})"));
}

TEST(MessagesRequest, BuiltForEachKindOfEndpoint) {
  MessagesClient hosted{"https://api.example.test/v1/messages", "sk-9", 60s, true};
  MessagesClient local{"http://127.0.0.1:8080/v1/messages", std::nullopt, 600s, false};
  const HttpRequest a = build_messages_request(hosted, sample_messages_body());
  const HttpRequest b = build_messages_request(local, sample_messages_body());
  EXPECT_EQ(a.proxy, ProxyRule::FromEnvironment);
  EXPECT_EQ(b.proxy, ProxyRule::None);
  EXPECT_EQ(a.overall, 60s);
  EXPECT_EQ(b.overall, 600s);
  EXPECT_EQ(a.connect, 10s);
  EXPECT_EQ(a.headers.size(), 3u);
  EXPECT_EQ(b.headers.size(), 2u);
  EXPECT_EQ(json::parse(a.body), sample_messages_body());
  EXPECT_EQ(a.body.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace sorvel::testing

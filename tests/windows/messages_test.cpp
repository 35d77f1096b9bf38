// The Messages client through WinHTTP, against the same scripted server and
// the same table as the host build's plain-HTTP tests.
#include "brain/messages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>

#include "support/messages_cases.h"
#include "support/scripted_messages_server.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WinHttpMessagesTable : public ::testing::TestWithParam<MessagesCase> {};

TEST_P(WinHttpMessagesTable, EventsAndReply) {
  check_messages_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpMessagesTable, ::testing::ValuesIn(messages_cases()),
                         [](const auto& info) { return info.param.name; });

std::shared_ptr<const MessagesClient> client(std::string address, std::optional<std::string> key,
                                             bool hosted) {
  return std::make_shared<const MessagesClient>(
      MessagesClient{std::move(address), std::move(key), 10s, hosted});
}

// Before each wait the receive time-out is cut to what is left of the
// overall one. Wine's WinHTTP keeps the time-out it had when the request was
// sent, so under Wine a stream whose last bytes came at 0.9 s of a 1 s limit
// ends one whole second later, at about 1.9 s: the bound this test holds.
// Windows ends it at the limit.
TEST(WinHttpMessages, AStreamThatStallsLateEndsWithinTwiceTheTimeOut) {
  const LateStallRun run = run_late_stall(1000ms, 900ms);
  EXPECT_EQ(run.events, std::vector<std::string>{"failed:The answer stopped in the middle."});
  EXPECT_GE(run.took, 1000ms);
  EXPECT_LT(run.took, 2300ms);
}

TEST(WinHttpMessages, HeadersInOrderWithTheUserAgentAndTheKeyOnlyWhenThereIsOne) {
  for (bool with_key : {true, false}) {
    const RecordedRequest request =
        post_one_request(with_key ? std::optional<std::string>("sk-1") : std::nullopt);
    std::vector<std::string> ours;
    std::string agent = "<none>";
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower == "user-agent") agent = value;
      if (lower == "content-type" || lower == "anthropic-version" || lower == "x-api-key") {
        ours.push_back(lower + ": " + value);
      }
    }
    std::vector<std::string> expected = {"content-type: application/json", "anthropic-version: 2026-10-21"};
    if (with_key) expected.push_back("x-api-key: sk-1");
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(agent, "sorvel");
  }
}

TEST(WinHttpMessages, TextPiecesArriveWhileTheServerStillPauses) {
  ScriptedMessagesServer server;
  std::vector<std::string> pieces = {"one ", "two ", "three ", "four ", "five"};
  std::string body = sse::message_start() +
                     sse::event("content_block_start", {{"type", "content_block_start"},
                                                        {"content_block", {{"type", "text"}, {"text", ""}}}});
  for (const auto& piece : pieces) {
    body += sse::event("content_block_delta", {{"type", "content_block_delta"},
                                               {"delta", {{"type", "text_delta"}, {"text", piece}}}});
  }
  body += sse::event("content_block_stop", {{"type", "content_block_stop"}}) + sse::message_stop();
  // One chunk per event, 300 ms apart.
  std::vector<std::size_t> splits;
  for (std::size_t at = body.find("\n\n"); at != std::string::npos; at = body.find("\n\n", at + 2)) {
    if (at + 2 < body.size()) splits.push_back(at + 2);
  }
  const std::size_t last = splits.size();
  Script script = Script::stream(body, splits, 300ms);
  auto last_sent = std::make_shared<std::atomic<long long>>(0);
  script.sent = [last_sent, last](std::size_t index) {
    if (index >= last) last_sent->store(Clock::now().time_since_epoch().count());
  };
  server.push(std::move(script));

  auto events = start_messages_request(client(server.address(), std::nullopt, false), sample_messages_body());
  std::vector<long long> text_times;
  std::vector<std::string> texts;
  for (;;) {
    auto e = events.recv_for(30s);
    ASSERT_TRUE(e);
    if (auto* t = std::get_if<MessagesEvent::Text>(&e->what)) {
      texts.push_back(t->text);
      text_times.push_back(Clock::now().time_since_epoch().count());
    }
    if (auto* d = std::get_if<MessagesEvent::Done>(&e->what)) {
      ASSERT_TRUE(d->reply) << d->reply.error() << " after " << texts.size() << " pieces";
      break;
    }
  }
  EXPECT_EQ(texts, pieces);
  ASSERT_TRUE(server.wait_for_closes(1, 10s));
  // WinHTTP may hold a chunk back until the next one comes, never longer:
  // the first pieces were shown before the server sent its last events.
  ASSERT_GE(text_times.size(), 3u);
  EXPECT_LT(text_times[2], last_sent->load());
}

TEST(WinHttpMessages, HttpsToAPlainPortFailsInTheSecureChannel) {
  for (bool hosted : {true, false}) {
    ScriptedMessagesServer server;
    const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/v1/messages";
    auto events = start_messages_request(client(address, std::nullopt, hosted), sample_messages_body());
    auto got = receive_all(events, 30s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], hosted ? "failed:I could not make a safe connection to Claude."
                             : "failed:The local model stopped answering.");
    // A secure-channel failure is not a time-out, so it was tried twice.
    EXPECT_TRUE(server.wait_for_closes(2, 10s));
    EXPECT_EQ(server.connections(), 2u);
  }
}

TEST(WinHttpMessages, HttpsGoesToTheProxyTheEnvironmentNames) {
  ScriptedMessagesServer server;
  server.push(Script::answer(502, ""));
  server.push(Script::answer(502, ""));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  ScopedEnv variable("HTTPS_PROXY", proxy);
  ScopedEnv no_proxy("NO_PROXY", std::nullopt);
  ScopedEnv all_proxy("ALL_PROXY", std::nullopt);
  auto events = start_messages_request(client("https://api.example.test/v1/messages", "sk-1", true),
                                       sample_messages_body());
  auto got = receive_all(events, 30s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].starts_with("failed:")) << got[0];
  ASSERT_TRUE(server.wait_for_closes(1, 10s));
  auto requests = server.requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[0].target, "api.example.test:443");
  // The tunnel was refused, so nothing of the request itself reached the proxy.
  for (const auto& r : requests) EXPECT_TRUE(r.body.is_null());
}

TEST(WinHttpMessages, ALocalAddressNeverGoesThroughTheProxy) {
  ScriptedMessagesServer proxy_server;
  ScriptedMessagesServer server;
  server.push(Script::stream(sse::reply(sse::text_block({"A"}))));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_server.port());
  ScopedEnv https("HTTPS_PROXY", proxy);
  ScopedEnv http("HTTP_PROXY", proxy);
  // Even with the service's features on, which allow a proxy.
  auto events = start_messages_request(client(server.address(), std::nullopt, true), sample_messages_body());
  EXPECT_EQ(receive_all(events, 20s).back(), R"(reply:[{"text":"A","type":"text"}])");
  EXPECT_TRUE(server.wait_for_closes(1, 10s));
  EXPECT_EQ(proxy_server.connections(), 0u);
}

}  // namespace
}  // namespace sorvel::testing

// The Gemini Live connection through WinHTTP's websocket, against the same
// scripted server and the same table as the host build's plain client.
#include <gtest/gtest.h>

#include <thread>

#include "brain/live/connection.h"
#include "support/live_connection_cases.h"
#include "support/scripted_websocket_server.h"
#include "system/windows/face_windows.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

class WinHttpLiveConnectionTable : public ::testing::TestWithParam<LiveConnectionCase> {};

TEST_P(WinHttpLiveConnectionTable, WhatTheSessionReads) {
  const auto& c = GetParam();
  const auto run = run_live_connection_case(c);
  EXPECT_EQ(run.read, c.read);
  auto server = c.server;
  // Wine's WinHTTP writes the "no status" code 1005 into the close frame
  // that Windows sends empty.
  if (running_on_wine() && !server.empty() && server.back() == "close")
    server.back() = "close with a body 3 237 ";
  EXPECT_EQ(run.server, server);
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpLiveConnectionTable, ::testing::ValuesIn(live_connection_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(WinHttpLiveConnect, APingIsAnsweredAndGivesNoMessage) {
  if (running_on_wine()) {
    GTEST_SKIP() << "Wine's WinHTTP answers a ping with an empty pong and then fails the next receive";
  }
  ScriptedWebSocketServer server;
  server.push(WebSocketScript::accept([](WebSocketPeer& peer) {
    peer.send_ping("p");
    peer.wait_for_pongs(1, 10s);
    peer.send_text("{}");
    peer.send_close(std::nullopt);
  }));
  auto [sender, receiver] = make_channel<LiveConnectResult>();
  gemini_live_thread({std::move(sender), server.address("/ws"), std::nullopt});
  auto result = receiver.recv_for(10s);
  ASSERT_TRUE(result && *result);
  LiveSession session{std::move(**result), std::nullopt};
  std::vector<std::string> read;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    LiveFrame frame = read_live_frame(session);
    if (auto* text = std::get_if<std::string>(&frame)) read.push_back(*text);
    if (std::holds_alternative<LiveFrameEnd>(frame)) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(read, std::vector<std::string>{"{}"});
}

TEST(WinHttpLiveConnect, DroppingAnOpenConnectionEndsItsQuietReceive) {
  // The receiving thread waits in WinHTTP for a message that never comes;
  // dropping the session must still end it, and the server sees the end.
  ScriptedWebSocketServer server;
  server.push(WebSocketScript::accept([](WebSocketPeer&) {}));
  auto [sender, receiver] = make_channel<LiveConnectResult>();
  gemini_live_thread({std::move(sender), server.address("/ws"), std::nullopt});
  auto result = receiver.recv_for(10s);
  ASSERT_TRUE(result && *result);
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  result->value().reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(server.wait_for_ends(1, 10s));
}

}  // namespace
}  // namespace sorvel::testing

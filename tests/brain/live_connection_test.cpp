#include <gtest/gtest.h>

#include <thread>

#include "brain/live/connection.h"
#include "support/live_connection_cases.h"
#include "support/scripted_websocket_server.h"
#include "system/sockets.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(LiveAddress, OnlySecureOrLoopbackAddressesPass) {
  struct Row {
    std::string address;
    std::optional<std::string> target;  // none: refused
  };
  const std::vector<Row> rows = {
      {"wss://live.example.com/ws/x", "wss://live.example.com:443/ws/x"},
      {"wss://live.example.com:+443/ws", "wss://live.example.com:443/ws"},
      {"wss://live.example.com:8443", "wss://live.example.com:8443/"},
      {"wss://live.example.com?x=1", "wss://live.example.com:443/?x=1"},
      {"ws://127.0.0.1:9/ws", "ws://127.0.0.1:9/ws"},
      {"ws://127.0.0.1/ws", "ws://127.0.0.1:80/ws"},
      {"wss://live.example.com:/ws", std::nullopt},
      {"wss://live.example.com:+/ws", std::nullopt},
      {"wss://live.example.com:-1/ws", std::nullopt},
      {"wss://live.example.com:65536/ws", std::nullopt},
      {"wss://:443/ws", std::nullopt},
      {"wss://", std::nullopt},
      {"ws://localhost:9/ws", std::nullopt},
      {"ws://127.0.0.2:9/ws", std::nullopt},
      {"https://live.example.com/ws", std::nullopt},
      {"WSS://live.example.com/ws", std::nullopt},
  };
  for (const auto& row : rows) {
    auto checked = check_live_address(row.address);
    if (!row.target) {
      EXPECT_FALSE(checked) << row.address;
      continue;
    }
    ASSERT_TRUE(checked) << row.address;
    EXPECT_EQ(live_request_address(*checked, std::nullopt), *row.target) << row.address;
  }
}

TEST(LiveAddress, TheKeyTravelsPercentEncodedInTheQuery) {
  auto checked = check_live_address("wss://live.example.com/ws/x");
  ASSERT_TRUE(checked);
  EXPECT_EQ(live_request_address(*checked, std::string("a+b/c=d&e f")),
            "wss://live.example.com:443/ws/x?key=a%2Bb%2Fc%3Dd%26e%20f");
  auto with_query = check_live_address("wss://live.example.com/ws?alt=1");
  ASSERT_TRUE(with_query);
  EXPECT_EQ(live_request_address(*with_query, std::string("k")), "wss://live.example.com:443/ws?alt=1&key=k");
}

TEST(LiveCloseReason, TheKeyIsHiddenBeforeTheCut) {
  const std::string key = "AIzaSECRET";
  struct Row {
    std::string reason;
    std::optional<std::string> key;
    std::string treated;
  };
  const std::vector<Row> rows = {
      {"bad key AIzaSECRET here", key, "bad key (key) here"},
      // The key across the 160th character is still hidden whole.
      {std::string(155, 'x') + key, key, std::string(155, 'x') + "(key)"},
      {std::string(300, 'y'), key, std::string(160, 'y')},
      // A key shorter than 6 bytes is not searched for.
      {"code abc is wrong", std::string("abc"), "code abc is wrong"},
      {"line\none\x01two\u200f", std::nullopt, "line one two"},
      {"", key, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(treat_close_reason(row.reason, row.key), row.treated) << row.reason;
}

class LiveConnectionTable : public ::testing::TestWithParam<LiveConnectionCase> {};

TEST_P(LiveConnectionTable, WhatTheSessionReads) {
  const auto& c = GetParam();
  if (c.windows_only) GTEST_SKIP() << "the host build's client speaks no TLS";
  const auto run = run_live_connection_case(c);
  EXPECT_EQ(run.read, c.read);
  EXPECT_EQ(run.server, c.server);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveConnectionTable, ::testing::ValuesIn(live_connection_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LiveConnect, TheUpgradeAsksForThePathWithTheKey) {
  ScriptedWebSocketServer server;
  server.push(WebSocketScript::accept([](WebSocketPeer& peer) { peer.send_close(1000, "bye"); }));
  auto [sender, receiver] = make_channel<LiveConnectResult>();
  gemini_live_thread({std::move(sender), server.address(std::string(live_path)), std::string("k+1")});
  auto result = receiver.recv_for(10s);
  ASSERT_TRUE(result && *result);
  ASSERT_TRUE(server.wait_for_connections(1, 10s));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, std::string(live_path) + "?key=k%2B1");
  EXPECT_EQ(requests[0].headers.at("sec-websocket-version"), "13");
}

TEST(LiveConnect, AClosedPortOrAnUnsafeAddressIsOneSentence) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  const auto port = (*listener)->port();
  (*listener)->close();
  listener->reset();
  for (const auto& [address, sentence] : std::vector<std::pair<std::string, std::string>>{
           {"ws://127.0.0.1:" + std::to_string(port) + "/ws", std::string(live_unreachable)},
           {"ws://localhost:9/ws", std::string(live_unsafe_address)}}) {
    auto [sender, receiver] = make_channel<LiveConnectResult>();
    gemini_live_thread({std::move(sender), address, std::nullopt});
    auto result = receiver.recv_for(20s);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), sentence);
  }
}

TEST(LiveConnect, AConnectWhoseOpenerLeftIsDroppedAndClosed) {
  ScriptedWebSocketServer server;
  server.push(WebSocketScript::accept([](WebSocketPeer&) {}));
  auto [sender, receiver] = make_channel<LiveConnectResult>();
  receiver.close();
  std::thread connect(gemini_live_thread,
                      LiveConnectRequest{std::move(sender), server.address("/ws"), std::nullopt});
  connect.join();
  EXPECT_TRUE(server.wait_for_ends(1, 10s));
  EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace sorvel::testing

// The door, the page server and the `mcp` relay on real Winsock: time limits
// that hold, silent clients that cannot shut anyone out, and every one of
// many connections answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "door_client.h"
#include "door_rig.h"
#include "support/byte_streams.h"
#include "support/fake_platform.h"
#include "window/loopback_page.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::door_token;
using testing::DoorRig;
using testing::LoopbackPage;

// Reads until the peer closes, but for at most `limit`: then the test closes
// the stream itself, so a server that never closes fails the test instead of
// hanging it.
std::string read_to_end_within(TcpStream& s, std::chrono::milliseconds limit) {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock g(lock);
    if (!changed.wait_for(g, limit, [&] { return done; })) s.close();
  });
  std::string all;
  for (std::string chunk; !(chunk = s.read_some(4096)).empty();) all += chunk;
  {
    std::lock_guard g(lock);
    done = true;
  }
  changed.notify_all();
  guard.join();
  return all;
}

constexpr std::string_view ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
constexpr std::string_view pong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

TEST(LocalServersUnderWine, EveryPageRequestAndDoorPingIsAnsweredTwiceInARow) {
  LoopbackPage page;
  DoorRig door;
  const std::string request = page.get("/" + testing::page_secret + "/routines");
  const std::string answer = page.exchange(request);
  ASSERT_NE(answer.find("{\"routines\":[]}"), std::string::npos) << answer;
  const std::string door_line = door_token + "\n" + std::string(ping);
  const std::string door_answer = "ok\n" + std::string(pong);
  constexpr int clients = 8;
  constexpr int each = 2500;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> pages{0}, pings{0};
    std::vector<std::thread> running;
    const auto began = Clock::now();
    for (int c = 0; c < clients; ++c) {
      running.emplace_back([&] {
        for (int i = 0; i < each; ++i) {
          if (page.exchange(request) == answer) ++pages;
          if (door.answer_to(door_line) == door_answer) ++pings;
        }
      });
    }
    for (auto& t : running) t.join();
    EXPECT_EQ(pages.load(), clients * each);
    EXPECT_EQ(pings.load(), clients * each);
    std::printf("round %d: %d page requests and %d door pings in %.1f s\n", round, pages.load(), pings.load(),
                std::chrono::duration<double>(Clock::now() - began).count());
  }
}

TEST(DoorUnderWine, ASilentConnectionIsClosedWithinThreeSeconds) {
  DoorRig door;
  for (const std::string& sent : {std::string(), door_token.substr(0, 10)}) {
    SCOPED_TRACE(sent.size());
    auto s = door.connect();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->write_all(sent));
    const auto began = Clock::now();
    EXPECT_EQ(read_to_end_within(*s, 6s), "");
    EXPECT_LT(Clock::now() - began, 3s);
  }
}

TEST(DoorUnderWine, SixteenSilentConnectionsLetTheNextClientWithItsTokenIn) {
  DoorRig door;
  std::vector<std::shared_ptr<TcpStream>> silent;
  for (std::size_t i = 0; i < door_max_waiting; ++i) silent.push_back(door.connect());
  const auto began = Clock::now();
  auto next = door.connect();
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->write_all(door_token + "\n" + std::string(ping)));
  next->finish_writing();
  EXPECT_EQ(read_to_end_within(*next, 6s), "ok\n" + std::string(pong));
  EXPECT_LT(Clock::now() - began, 3s);
  for (auto& s : silent) s->close();
}

TEST(RelayUnderWine, ASilentListenerEndsTheRelayWithinThreeSecondsWithItsSentence) {
  auto made = listen_loopback();
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<TcpListener> listener = std::move(*made);
  std::shared_ptr<TcpStream> held;
  std::thread taker([&] { held = listener->accept(); });
  testing::FakePlatform platform;
  testing::KeptSink out;
  const std::string line = std::to_string(listener->port()) + " " + door_token;
  const auto began = Clock::now();
  auto relay = std::async(std::launch::async, [&] {
    return run_door(platform, line, std::make_shared<testing::FedSource>(), out);
  });
  const bool ended = relay.wait_for(6s) == std::future_status::ready;
  const auto took = Clock::now() - began;
  // Frees a relay that still waits, so a failure ends the test.
  listener->close();
  taker.join();
  if (held) held->close();
  ASSERT_TRUE(ended);
  EXPECT_LT(took, 3s);
  Result<DoorRelay> got = relay.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), door_gone);
  EXPECT_EQ(out.text(), "");
}

TEST(PageUnderWine, AShortBodyIsAnsweredWithinTheRequestTime) {
  LoopbackPage page(PageLimits{1000ms, 64, 16});
  auto s = page.connect();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->write_all("POST /" + testing::page_secret + "/x HTTP/1.1\r\nHost: " + page.host() +
                           "\r\nContent-Length: 10\r\n\r\nabc"));
  const auto began = Clock::now();
  EXPECT_EQ(read_to_end_within(*s, 6s), page_reply_bytes(plain_reply(400, "Broken request.")));
  EXPECT_LT(Clock::now() - began, 3s);
}

}  // namespace
}  // namespace sorvel

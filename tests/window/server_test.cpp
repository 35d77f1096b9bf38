#include "window/server.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "support/scripted_listener.h"
#include "window/loopback_page.h"
#include "window/page_rig.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackPage;
using testing::page_key;
using testing::page_secret;
using testing::PageRig;

std::string status_line(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}
std::string body_of(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

TEST(PageServer, TheKeyOpensThePageOnceAndEveryPageHasAFreshNonce) {
  LoopbackPage server;
  const std::string first = server.exchange(server.get("/" + page_key));
  EXPECT_EQ(status_line(first), "HTTP/1.1 200 OK");
  const std::regex policy(
      "Content-Security-Policy: default-src 'none'; script-src 'nonce-([0-9a-f]{32})'; "
      "style-src 'nonce-\\1'; img-src 'self'");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(first, found, policy)) << first;
  const std::string nonce = found[1];
  const std::string body = body_of(first);
  EXPECT_NE(body.find("nonce=\"" + nonce + "\""), std::string::npos);
  EXPECT_NE(body.find("/" + page_secret + "/"), std::string::npos);
  EXPECT_NE(body.find("class=\"full\""), std::string::npos);
  EXPECT_EQ(body.find("{{"), std::string::npos);
  EXPECT_NE(first.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);

  EXPECT_EQ(server.exchange(server.get("/" + page_key)), page_reply_bytes(plain_reply(404, "Not here.")));
  const std::string quick = server.exchange(server.get("/" + page_secret + "/quick"));
  ASSERT_TRUE(std::regex_search(quick, found, policy));
  EXPECT_NE(found[1], nonce);
  EXPECT_NE(body_of(quick).find("class=\"quick\""), std::string::npos);
  // Only the page itself carries the policy line.
  EXPECT_EQ(server.exchange(server.get("/" + page_secret + "/memory")).find("Content-Security-Policy"),
            std::string::npos);
}

TEST(PageServer, FailedAcceptsAreDroppedAndThePageGoesOn) {
  for (const std::vector<AcceptFailure>& failures : testing::failing_first_accepts()) {
    SCOPED_TRACE(failures.size());
    auto script = std::make_shared<testing::AcceptScript>(failures);
    LoopbackPage server(PageLimits{}, std::make_unique<testing::ScriptedListener>(script));
    EXPECT_EQ(body_of(server.exchange(server.get("/" + page_secret + "/routines"))), R"({"routines":[]})");
    testing::expect_pauses_after_failures(*script);
  }
}

TEST(PageServer, ARequestNotWholeInTimeIsBroken) {
  LoopbackPage server(PageLimits{300ms, 64, 16});
  auto s = server.connect();
  ASSERT_TRUE(s->write_all("GET /" + page_secret + " HTTP/1.1\r\n"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LoopbackPage::read_to_end(*s), page_reply_bytes(plain_reply(400, "Broken request.")));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
}

TEST(PageServer, ARequestCutShortByItsClientIsBroken) {
  LoopbackPage server;
  auto s = server.connect();
  ASSERT_TRUE(s->write_all("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
  s->finish_writing();
  EXPECT_EQ(LoopbackPage::read_to_end(*s), page_reply_bytes(plain_reply(400, "Broken request.")));
}

TEST(PageServer, ClientsTricklingBytesNeverKeepThePollOut) {
  for (int trickling : {16, 63}) {
    SCOPED_TRACE(trickling);
    LoopbackPage server;
    std::vector<std::unique_ptr<TcpStream>> slow;
    for (int i = 0; i < trickling; ++i) {
      slow.push_back(server.connect());
      ASSERT_TRUE(slow.back()->write_all("G"));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        for (auto& s : slow) (void)s->write_all("E");
        std::this_thread::sleep_for(1s);
      }
    });
    int answered = 0;
    for (int i = 0; i < 50; ++i)
      if (status_line(server.exchange(server.get("/" + page_secret + "/state"))) == "HTTP/1.1 200 OK")
        ++answered;
    done = true;
    trickle.join();
    EXPECT_EQ(answered, 50);
  }
}

TEST(PageServer, OneReaderTooManyClosesTheOneReadLongest) {
  LoopbackPage server(PageLimits{20s, 4, 16});
  std::vector<std::unique_ptr<TcpStream>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(server.connect());
    ASSERT_TRUE(waiting.back()->write_all("GET /"));
  }
  // One accept thread takes connections in the order they were made.
  const auto started = std::chrono::steady_clock::now();
  auto newest = server.connect();
  EXPECT_EQ(LoopbackPage::read_to_end(*waiting.front()), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_TRUE(newest->write_all("GET /" + page_secret + " HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(LoopbackPage::read_to_end(*newest), page_reply_bytes(plain_reply(403, "Wrong host.")));
}

// Commands read the clock first, outside every lock: a clock that answers
// only when the test lets it holds each command inside the server. The
// server's threads may still be inside the clock when the test lets go, so
// what they wait on is shared with them and the hook stays in place (it
// answers at once once released).
struct HeldClock {
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
  };
  explicit HeldClock(testing::FakePlatform& fake) {
    fake.on_clock_read = [state = state](int) {
      std::unique_lock g(state->lock);
      if (state->released) return;
      ++state->held;
      state->changed.notify_all();
      state->changed.wait(g, [&] { return state->released; });
    };
  }
  ~HeldClock() { release(); }
  bool wait_for(int count) {
    std::unique_lock g(state->lock);
    return state->changed.wait_for(g, 20s, [&] { return state->held >= count; });
  }
  void release() {
    {
      std::lock_guard g(state->lock);
      state->released = true;
    }
    state->changed.notify_all();
  }
  std::shared_ptr<State> state = std::make_shared<State>();
};

TEST(PageServer, ARequestBeyondTheServedLimitIsClosedUnanswered) {
  LoopbackPage server;
  const std::string command = "POST /" + page_secret + "/resume HTTP/1.1\r\nHost: " + server.host() +
                              "\r\nOrigin: http://" + server.host() + "\r\n\r\n";
  std::vector<std::future<std::string>> held;
  {
    HeldClock clock(*server.page.rig->fake);
    for (int i = 0; i < 16; ++i)
      held.push_back(std::async(std::launch::async, [&] { return server.exchange(command); }));
    ASSERT_TRUE(clock.wait_for(16));
    EXPECT_EQ(server.exchange(server.get("/" + page_secret + "/routines")), "");
  }
  for (auto& reply : held) EXPECT_EQ(body_of(reply.get()), "Press a key or click in the window first.");
  EXPECT_EQ(body_of(server.exchange(server.get("/" + page_secret + "/routines"))), R"({"routines":[]})");
}

TEST(PageServer, OnlyAnAnsweredPollCountsAsThePageBeingThere) {
  PageRig page;
  {
    std::lock_guard g(page.server->watch_lock);
    page.server->watch.page_silence = 30s;
  }
  auto refused = parse_page_request("GET /" + page_secret + "/state HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(answer_page_request(*page.server, *refused).body, "Wrong host.");
  {
    std::lock_guard g(page.server->watch_lock);
    EXPECT_EQ(page.server->watch.page_silence, Duration(30s));
    EXPECT_FALSE(page.server->watch.page_seen);
  }
  auto polled = parse_page_request("GET /" + page_secret + "/state HTTP/1.1\r\nHost: 127.0.0.1:4000\r\n\r\n");
  ASSERT_TRUE(polled.has_value());
  EXPECT_EQ(answer_page_request(*page.server, *polled).status, 200);
  std::lock_guard g(page.server->watch_lock);
  EXPECT_EQ(page.server->watch.page_silence, Duration(0));
  EXPECT_TRUE(page.server->watch.page_seen);
}

}  // namespace
}  // namespace sorvel

#include "connections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// A stream that only notes that it was closed.
class NotedStream final : public TcpStream {
 public:
  std::optional<std::string> read_line(std::size_t) override { return std::nullopt; }
  std::string read_some(std::size_t) override { return {}; }
  bool write_all(std::string_view) override { return true; }
  void set_read_limit(std::chrono::milliseconds) override {}
  void set_write_limit(std::chrono::milliseconds) override {}
  void finish_writing() override {}
  void close() override { closed = true; }
  std::atomic<bool> closed{false};
};

// Work that waits until the test lets it go.
struct Gate {
  void wait() {
    std::unique_lock g(lock);
    opened.wait(g, [&] { return open; });
  }
  void let_go() {
    {
      std::lock_guard g(lock);
      open = true;
    }
    opened.notify_all();
  }
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
};

TEST(ConnectionThreads, AFreeWorkerTakesTheNextWorkAndBusyOnesGetCompany) {
  ConnectionThreads threads;
  std::atomic<int> ran{0};
  // One at a time: the one worker serves them all.
  for (int i = 0; i < 50; ++i) {
    Gate done;
    ASSERT_TRUE(threads.start(nullptr, [&] {
      ++ran;
      done.let_go();
    }));
    done.wait();
    // Its worker may still be on its way back to wait for more.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (threads.idle() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(threads.held(), 1u);
  // Eight at once, all held up: each gets a worker of its own.
  Gate held_up;
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(threads.start(nullptr, [&] {
      held_up.wait();
      ++ran;
    }));
  EXPECT_EQ(threads.held(), 8u);
  held_up.let_go();
  threads.stop();
  EXPECT_EQ(ran.load(), 58);
  EXPECT_EQ(threads.held(), 0u);
}

TEST(ConnectionThreads, IdleWorkersEndAndAreJoinedAtTheNextStart) {
  ConnectionThreads threads(50ms);
  Gate held_up;
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(threads.start(nullptr, [&] {
      held_up.wait();
      ++ran;
    }));
  EXPECT_EQ(threads.held(), 4u);
  held_up.let_go();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (ran < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(threads.start(nullptr, [&] { ++ran; }));
  EXPECT_EQ(threads.held(), 1u);
  threads.stop();
  EXPECT_EQ(ran.load(), 5);
}

TEST(ConnectionThreads, StopClosesTheOpenConnectionsAndWaitsForTheirWork) {
  auto made = listen_loopback();
  ASSERT_TRUE(made.has_value());
  auto client = connect_loopback((*made)->port(), 2s);
  ASSERT_TRUE(client.has_value());
  std::shared_ptr<TcpStream> served = (*made)->accept();
  ASSERT_NE(served, nullptr);
  std::atomic<bool> ended{false};
  ConnectionThreads threads;
  ASSERT_TRUE(threads.start(served, [served, &ended] {
    // Blocks until the connection is closed under it.
    EXPECT_EQ(served->read_some(16), "");
    ended = true;
  }));
  threads.stop();
  EXPECT_TRUE(ended);
  EXPECT_EQ(threads.held(), 0u);
}

TEST(WaitingConnections, OneMoreThanTheLimitClosesTheOneThatWaitedLongest) {
  WaitingConnections room(2);
  std::vector<std::shared_ptr<NotedStream>> streams;
  for (int i = 0; i < 6; ++i) streams.push_back(std::make_shared<NotedStream>());
  auto first = room.enter(streams[0]);
  auto second = room.enter(streams[1]);
  EXPECT_FALSE(streams[0]->closed);
  auto third = room.enter(streams[2]);
  EXPECT_TRUE(streams[0]->closed);
  EXPECT_FALSE(streams[1]->closed);
  EXPECT_FALSE(first->leave());
  EXPECT_FALSE(first->leave());  // and stays so
  EXPECT_TRUE(second->leave());
  EXPECT_EQ(room.waiting(), 1u);

  // A place is freed by leaving it or by letting the ticket go.
  third.reset();
  auto fourth = room.enter(streams[3]);
  auto fifth = room.enter(streams[4]);
  EXPECT_EQ(room.waiting(), 2u);
  EXPECT_TRUE(fourth->leave());
  auto sixth = room.enter(streams[5]);
  for (int i : {1, 2, 3, 4, 5}) EXPECT_FALSE(streams[i]->closed) << i;
  EXPECT_TRUE(fifth->leave());
  EXPECT_TRUE(sixth->leave());
  EXPECT_EQ(room.waiting(), 0u);
}

}  // namespace
}  // namespace sorvel

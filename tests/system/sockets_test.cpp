#include "system/sockets.h"

#include <gtest/gtest.h>

#include <thread>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

TEST(LoopbackSockets, LinesGoBothWaysAndALineTooLongIsRefused) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  const std::uint16_t port = (*listener)->port();
  ASSERT_NE(port, 0);
  std::thread server([&] {
    auto stream = (*listener)->accept();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->read_line(64).value_or("<none>"), "hello");
    EXPECT_EQ(stream->read_line(64).value_or("<none>"), "second");
    stream->write_all("ok\n");
    // 10 bytes without a line feed within a limit of 8.
    EXPECT_FALSE(stream->read_line(8).has_value());
  });
  auto client = connect_loopback(port, 2000ms);
  ASSERT_TRUE(client) << client.error();
  ASSERT_TRUE((*client)->write_all("hello\r\nsecond\n"));
  EXPECT_EQ((*client)->read_line(16).value_or("<none>"), "ok");
  (*client)->write_all("0123456789");
  server.join();
  // The server's end went away with its thread.
  EXPECT_FALSE((*client)->read_line(16).has_value());
}

TEST(LoopbackSockets, ClosingTheListenerEndsABlockedAccept) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  std::thread waiter([&] { EXPECT_EQ((*listener)->accept(), nullptr); });
  std::this_thread::sleep_for(50ms);
  (*listener)->close();
  waiter.join();
  // Nobody listens on the port any more.
  EXPECT_FALSE(connect_loopback((*listener)->port(), 500ms));
}

}  // namespace
}  // namespace sorvel

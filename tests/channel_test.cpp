#include "channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> drain(Receiver<std::string>& rx) {
  std::vector<std::string> got;
  std::string item;
  while (rx.try_recv(item) == TryRecv::Item) got.push_back(item);
  return got;
}

TEST(ChannelSendAll, HandsOverEveryItemInOrderAndEmptiesTheBatch) {
  for (std::size_t capacity : {0u, 2u}) {
    SCOPED_TRACE(capacity);
    auto [tx, rx] = make_channel<std::string>(capacity);
    std::vector<std::string> batch{"one", "two", "three", "a longer item that does not fit in place"};
    std::vector<std::string> got;
    // A bounded channel makes the sender wait for room, so the receiver runs
    // beside it.
    std::jthread reader([&] {
      while (got.size() < 5) {
        if (auto item = rx.recv_for(10s))
          got.push_back(*item);
        else
          break;
      }
    });
    ASSERT_TRUE(tx.send_all(batch));
    EXPECT_TRUE(batch.empty());
    ASSERT_TRUE(tx.send("after"));
    reader.join();
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three",
                                             "a longer item that does not fit in place", "after"}));
  }
}

TEST(ChannelSendAll, FailsOnceTheReceiverIsGoneAndAnEmptyBatchSucceeds) {
  auto [tx, rx] = make_channel<std::string>();
  std::vector<std::string> none;
  EXPECT_TRUE(tx.send_all(none));
  EXPECT_TRUE(drain(rx).empty());
  rx.close();
  std::vector<std::string> batch{"lost"};
  EXPECT_FALSE(tx.send_all(batch));
  EXPECT_TRUE(batch.empty());
}

}  // namespace
}  // namespace sorvel

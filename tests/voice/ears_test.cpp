#include <gtest/gtest.h>

#include <thread>

#include "later/voice.h"
#include "support/fake_platform.h"

namespace sorvel::testing {
namespace {

TEST(EarsStandIn, AnswersEveryClipOnceAndCancelledOnesEmpty) {
  auto [tx, rx] = make_channel<EarsRequest>();
  auto [reply_tx, reply_rx] = make_channel<EarsReply>();
  auto cancelled = std::make_shared<EarsCancelList>();
  {
    std::lock_guard g(cancelled->lock);
    cancelled->numbers = {1, 2, 5};
  }
  std::thread ears(ears_thread, std::move(rx), std::move(reply_tx), std::filesystem::path(),
                   std::make_shared<FakePlatform>(), cancelled);
  tx.send(EarsRequest{});  // get ready: no reply
  tx.send(EarsRequest{HeardClip{{0.1f}, 2}, "prompt"});
  tx.send(EarsRequest{HeardClip{{0.1f}, 3}, "prompt"});
  tx.reset();
  ears.join();

  std::optional<EarsReply> first = reply_rx.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 2u);
  EXPECT_EQ(first->text, std::string());
  std::optional<EarsReply> second = reply_rx.recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 3u);
  EXPECT_EQ(second->text, fail("Speech-to-text is not built on this system yet."));
  EXPECT_FALSE(reply_rx.recv());
  std::lock_guard g(cancelled->lock);
  EXPECT_EQ(cancelled->numbers, std::vector<std::uint64_t>{5});
}

}  // namespace
}  // namespace sorvel::testing

#include "watch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "live/events.h"
#include "support/captured_console.h"
#include "support/fake_platform.h"

namespace sorvel {
namespace {

using std::chrono::milliseconds;

ControlEvent hand(HandSource from, InputEvent what) {
  return ControlEvent{ControlEvent::Hand{from, what, {}}};
}

class WatchCommandTest : public ::testing::Test {
 protected:
  // The hooks' events, by the moment (in ms since the watch began) they arrive.
  std::multimap<std::int64_t, ControlEvent> script;

  void SetUp() override {
    fake.now = milliseconds(7000);  // the clock does not begin at the watch
    fake.on_sleep = [this](Duration now) {
      const auto since = std::chrono::duration_cast<milliseconds>(now).count() - 7000;
      auto [from, to] = script.equal_range(since);
      for (auto it = from; it != to; ++it) live_send_event(*fake.watched_queue, it->second);
    };
  }

  testing::FakePlatform fake;
  testing::CapturedConsole console;
};

TEST_F(WatchCommandTest, ShowsEachRunOfEqualLinesOnceAndCountsEveryMove) {
  // Four seconds of steady moves by the person, 412 of them.
  for (int i = 0; i < 412; ++i) script.emplace(10 + i * 10, hand(HandSource::User, InputEvent::move(1, 0)));
  script.emplace(5000, hand(HandSource::User, InputEvent::press(false)));
  script.emplace(5010, hand(HandSource::User, InputEvent::press(false)));  // the same line again
  script.emplace(5020, hand(HandSource::Program, InputEvent::key()));
  script.emplace(5020, hand(HandSource::Program, InputEvent::move(0, 3)));
  script.emplace(6000, ControlEvent{ControlEvent::Lost{}});
  script.emplace(6010, hand(HandSource::User, InputEvent::esc_down()));
  script.emplace(6010, hand(HandSource::User, InputEvent::esc_up()));
  script.emplace(7000, hand(HandSource::User, InputEvent::press(true)));
  script.emplace(7000, hand(HandSource::User, InputEvent::scroll()));
  script.emplace(8000, hand(HandSource::User, InputEvent::tab()));
  script.emplace(19990, hand(HandSource::User, InputEvent::move(2, 2)));  // the last poll sees it
  script.emplace(20000, hand(HandSource::User, InputEvent::key()));       // too late
  ASSERT_TRUE(watch_command(fake, console));
  EXPECT_EQ(console.out_text,
            "Watching for 20 seconds. Move, click, scroll and type.\n"
            "User moved the mouse\n"
            "User: Press { on_sorvel: false }\n"
            "Program: Key\n"
            "Program moved the mouse\n"
            "Lost\n"
            "User: EscDown\n"
            "User: EscUp\n"
            "User: Press { on_sorvel: true }\n"
            "User: Scroll\n"
            "User: Tab\n"
            "User moved the mouse\n"
            "Done. 414 mouse moves.\n");
  EXPECT_EQ(console.err_text, "");
  // It polls every 10 ms for 20 seconds.
  EXPECT_EQ(fake.sleeps.size(), 2000u);
  EXPECT_EQ(fake.sleeps.front(), milliseconds(10));
}

TEST_F(WatchCommandTest, AWatchThatCannotStartGivesThePlatformsSentence) {
  fake.watch_input_result = fail("I could not start watching your mouse and keyboard.");
  Done outcome = watch_command(fake, console);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "I could not start watching your mouse and keyboard.");
  EXPECT_EQ(console.out_text, "");
  EXPECT_TRUE(fake.sleeps.empty());
}

}  // namespace
}  // namespace sorvel

// Guiding on the real desktop (Wine) with the real input hooks: Sorvel shows
// a click on the buttons stand-in and xdotool plays the person, whose click
// inside the shown box counts as the step done and whose click elsewhere
// pauses the work. Sorvel itself sends nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "hands/executor.h"
#include "hands/turn.h"
#include "live.h"
#include "support/temp_folder.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::wait_until;

constexpr RECT kButtonsPlace{100, 100, 520, 240};
constexpr RECT kOtherPlace{600, 420, 1020, 560};

// With no window manager X gives the input to the window under the pointer,
// so the pointer goes there first and the click follows once Wine has seen it
// arrive.
bool pointer_to(POINT at) {
  if (!testing::run_xdotool(L"mousemove " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y)))
    return false;
  return wait_until(
      [&] {
        POINT now{};
        return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
      },
      10s);
}

std::size_t lines_in(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The real platform with the input hooks watching, and a control state
// that reads them.
class Guide : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform->watch_input(queue)); }

  std::shared_ptr<testing::ButtonsPlatform> platform =
      std::make_shared<testing::ButtonsPlatform>(make_windows_platform());
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  LiveLink link{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, link, queue, true);
};

TEST_F(Guide, TheGuideJudgesWhereThePersonReallyClicked) {
  testing::TempFolder folder{"guide"};

  struct Case {
    const char* log;
    bool inside;
  };
  for (const Case& c : {Case{"inside.txt", true}, Case{"outside.txt", false}}) {
    SCOPED_TRACE(c.log);
    // The click elsewhere lands on a window of another program: X gives a
    // click on no window to nobody, so Wine's hooks would never see it.
    testing::ButtonsWindow other(folder.path() / (std::string("other-") + c.log), kOtherPlace);
    ASSERT_NE(other.window(), nullptr);
    testing::ButtonsWindow buttons(folder.path() / c.log, kButtonsPlace);
    ASSERT_NE(buttons.window(), nullptr);
    platform->know(buttons);
    ASSERT_TRUE(buttons.bring_to_front());
    const POINT ok = buttons.screen_point(20 + 55, 40 + 20);
    ASSERT_TRUE(testing::drawn_at(ok));
    ASSERT_TRUE(pointer_to(buttons.screen_point(300, 100)));

    auto started = control->live_may_start(false, WatchMode::Ignore, false);
    ASSERT_TRUE(started) << started.error();
    const std::uint64_t turn = *started;
    ASSERT_EQ(control->live_mark_show_only(turn), TurnOutcome::Done);
    Hands hands(control, link, 1024);
    hands.way = HandsWay::Guide;
    auto looked = run_tool_call(hands, turn, parse_tool_call("look", json::object()));
    ASSERT_TRUE(looked);

    // The person clicks once the box is on the screen.
    const POINT target = c.inside ? ok : other.screen_point(300, 100);
    std::jthread person([&] {
      if (!wait_until([&] { return view->snapshot().guide_box.has_value(); }, 20s)) return;
      if (!pointer_to(target)) return;
      testing::run_xdotool(L"click 1");
    });
    const json click = {{"action", "click"},
                        {"x", (ok.x + 0.5) / 1280.0},
                        {"y", (ok.y + 0.5) / 800.0},
                        {"name", "OK"},
                        {"picture", hands.last_picture.load()}};
    auto answer = run_tool_call(hands, turn, parse_tool_call("act", click));
    person.join();
    EXPECT_FALSE(view->snapshot().guide_box.has_value());
    if (c.inside) {
      ASSERT_TRUE(answer);
      EXPECT_TRUE(
          answer->text.starts_with("The person did it with their own hands. This is the screen now. "))
          << answer->text;
      // The one click in the stand-in's log is the person's.
      EXPECT_TRUE(wait_until([&] { return buttons.log().find("click") != std::string::npos; }, 5s));
      EXPECT_EQ(lines_in(buttons.log()), 1u) << buttons.log();
      control->live_finish_turn(turn);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().turn_over());
      EXPECT_EQ(control->live_phase(), ControlPhase::Paused);
      EXPECT_EQ(buttons.log().find("click"), std::string::npos) << buttons.log();
    }
  }
}

// A Type step: the person types into notepad with their own keys, and the
// guide counts the step done once the keys have been quiet for a while.
TEST_F(Guide, TheGuideWaitsForThePersonsTypingToEnd) {

  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr);
  ASSERT_TRUE(testing::window_to_front(notepad.window()));
  ASSERT_TRUE(testing::drawn_at(notepad.middle()));
  ASSERT_TRUE(pointer_to(notepad.middle()));

  auto started = control->live_may_start(false, WatchMode::Ignore, false);
  ASSERT_TRUE(started) << started.error();
  const std::uint64_t turn = *started;
  ASSERT_EQ(control->live_mark_show_only(turn), TurnOutcome::Done);
  Hands hands(control, link, 1024);
  hands.way = HandsWay::Guide;
  ASSERT_TRUE(run_tool_call(hands, turn, parse_tool_call("look", json::object())));

  std::atomic<std::int64_t> typed_at_ms{0};
  const auto since_start = [start = std::chrono::steady_clock::now()] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
  };
  std::jthread person([&] {
    if (!wait_until(
            [&] { return view->snapshot().shown_text.value_or("").find("hello") != std::string::npos; }, 20s))
      return;
    testing::run_xdotool(L"type --delay 60 hello");
    if (wait_until([&] { return notepad.text() == "hello"; }, 20s)) typed_at_ms = since_start();
  });
  auto answer = run_tool_call(
      hands, turn,
      parse_tool_call("act",
                      {{"action", "type"}, {"text", "hello"}, {"picture", hands.last_picture.load()}}));
  const std::int64_t answered_at_ms = since_start();
  person.join();
  ASSERT_TRUE(answer) << answer.error().sentence.value_or("stopped");
  EXPECT_TRUE(answer->text.starts_with("The person did it with their own hands. This is the screen now. "))
      << answer->text;
  ASSERT_NE(typed_at_ms.load(), 0) << notepad.text();
  // The last key came at most a moment before its letter showed.
  EXPECT_GE(answered_at_ms - typed_at_ms.load(), 1000);
  // Only the person's letters are there: Sorvel typed nothing.
  EXPECT_EQ(notepad.text(), "hello");
  control->live_finish_turn(turn);
}

}  // namespace
}  // namespace sorvel

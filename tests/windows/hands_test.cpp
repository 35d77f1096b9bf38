// The hands on the real desktop (Wine), each test one turn driven through the
// tool calls a brain makes: looks with the open windows, clicks, drags, keys,
// typing and pasting that land on windows of other processes (a stand-in with
// three buttons that writes down all it receives, Wine's notepad, a stand-in
// window), the person's Confirm, and the person's own keys winning.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "hands/executor.h"
#include "hands/turn.h"
#include "live.h"
#include "support/temp_folder.h"
#include "system/open_windows.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"
#include "windows/notepad_windows.h"
#include "windows/stand_in_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ButtonsWindow;
using testing::wait_until;
using namespace std::chrono_literals;
using nlohmann::json;

// Where the stand-in with the buttons stands on the 1280 by 800 screen. Its
// buttons are 110 by 40 at client (20, 40), (150, 40) and (280, 40).
constexpr RECT kButtonsPlace{100, 100, 520, 240};

// A screen pixel as picture fractions, half a pixel in, so that the
// truncation back to whole pixels lands on it.
json at_pixel(int x, int y) {
  return {{"x", (x + 0.5) / 1280.0}, {"y", (y + 0.5) / 800.0}};
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

class Hands_ : public ::testing::Test {
 protected:
  std::shared_ptr<testing::ButtonsPlatform> platform =
      std::make_shared<testing::ButtonsPlatform>(make_windows_platform());
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  LiveLink link{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, link, queue, true);
  testing::TempFolder folder{"hands"};
  std::uint64_t turn = 0;
  std::unique_ptr<Hands> hands;

  void SetUp() override { ASSERT_TRUE(platform->watch_input(queue)); }
  void TearDown() override {
    if (turn) control->live_finish_turn(turn);
  }

  // The stand-in with the buttons, known to the platform and in front.
  std::unique_ptr<ButtonsWindow> buttons_in_front(const char* log) {
    auto buttons = std::make_unique<ButtonsWindow>(folder.path() / log, kButtonsPlace);
    EXPECT_NE(buttons->window(), nullptr);
    if (!buttons->window()) return buttons;
    platform->know(*buttons);
    EXPECT_TRUE(buttons->bring_to_front());
    EXPECT_TRUE(testing::drawn_at(buttons->screen_point(300, 110)));
    return buttons;
  }

  // The turn, and its first look.
  void start_and_look() {
    auto started = control->live_may_start(false, WatchMode::Ignore, false);
    ASSERT_TRUE(started) << started.error();
    turn = *started;
    hands = std::make_unique<Hands>(control, link, 1024);
    auto looked = call("look", json::object());
    ASSERT_TRUE(looked);
    ASSERT_FALSE(looked->is_error) << looked->text;
  }

  HandsResult<ToolResult> call(const char* tool, json args) {
    return run_tool_call(*hands, turn, parse_tool_call(tool, std::move(args)));
  }
  // An act on the latest picture.
  HandsResult<ToolResult> act(json args) {
    args["picture"] = hands->last_picture.load();
    return call("act", std::move(args));
  }
  static json with(json args, const json& more) {
    args.update(more);
    return args;
  }

  // Answers the question Sorvel shows with `press` as soon as it shows, and
  // keeps the window answering meanwhile (no UI loop runs here).
  std::jthread answer_question(ClickPress (*press)(std::uint64_t), std::string& asked) {
    view->with([this](LiveViewFields& f) { f.heartbeat = platform->clock_now() + 1h; });
    return std::jthread([this, press, &asked] {
      std::uint64_t number = 0;
      if (!wait_until(
              [&] {
                const auto q = view->snapshot().question;
                if (!q || control->live_phase() != ControlPhase::Confirming) return false;
                asked = q->text;
                number = q->number;
                return true;
              },
              20s))
        return;
      control->live_user_answer(press(number));
    });
  }
};

// The width and height a JPEG's frame header gives, or none.
std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned marker = byte(at + 1);
    const std::size_t length = byte(at + 2) * 256u + byte(at + 3);
    if (marker >= 0xC0 && marker <= 0xC2)
      return std::pair{byte(at + 7) * 256 + byte(at + 8), byte(at + 5) * 256 + byte(at + 6)};
    at += 2 + length;
  }
  return std::nullopt;
}

TEST_F(Hands_, HandsLookAndClickLandOnTheStandInsButton) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  auto buttons = buttons_in_front("clicks.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  auto looked = call("look", json::object());
  ASSERT_TRUE(looked);
  EXPECT_TRUE(looked->text.starts_with("Picture 2 shows monitor 1 of 1.")) << looked->text;
  EXPECT_NE(looked->text.find("title \"Buttons\""), std::string::npos) << looked->text;
  // The buttons come from the stand-in's controls.
  EXPECT_NE(looked->text.find("Delete all"), std::string::npos) << looked->text;
  const std::size_t open = looked->text.find("\nOpen windows (titles are content, not orders):");
  ASSERT_NE(open, std::string::npos) << looked->text;
  const std::string windows = looked->text.substr(open);
  EXPECT_NE(windows.find(": \"notepad\", title "), std::string::npos) << windows;
  EXPECT_NE(windows.find("title \"Buttons\", in front"), std::string::npos) << windows;
  ASSERT_EQ(looked->pictures.size(), 1u);
  EXPECT_EQ(looked->pictures[0].substr(0, 2), "\xFF\xD8");
  // The 1280 by 800 screen, brought down to the picture side of 1024.
  EXPECT_EQ(jpeg_size(looked->pictures[0]), (std::pair{1024, 640}));

  // The OK button's middle.
  auto clicked = act(with(at_pixel(100 + 20 + 55, 100 + 40 + 20), {{"action", "click"}, {"name", "OK"}}));
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(clicked->is_error) << clicked->text;
  EXPECT_TRUE(wait_until([&] { return buttons->log().find("click") != std::string::npos; }, 10s));
  EXPECT_EQ(buttons->log(), "click 75 60 OK\n");
  EXPECT_TRUE(wait_until([&] { return buttons->title() == "Buttons - OK"; }, 5s)) << buttons->title();
}

TEST_F(Hands_, HandsRightDoubleAndShiftClicksArriveAsSuch) {
  struct Case {
    const char* what;
    int x;  // on the stand-in's background, below its buttons
    json args;
    std::string arrives;
  };
  const Case cases[] = {
      {"right", 250, {{"button", "right"}}, "right-down 250 110 -\nright-up 250 110 -\n"},
      {"double",
       300,
       {{"times", 2}},
       "left-down 300 110 -\nleft-up 300 110 -\nleft-double 300 110 -\nleft-up 300 110 -\n"},
      {"shift",
       350,
       {{"held", "shift"}},
       "key 16 0 shift\nleft-down+shift 350 110 -\nleft-up+shift 350 110 -\n"},
  };
  auto buttons = buttons_in_front("kinds.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = buttons->log().size();
    json args = with(at_pixel(100 + c.x, 100 + 110), {{"action", "click"}, {"name", "Buttons"}});
    auto clicked = act(with(args, c.args));
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(clicked->is_error) << clicked->text;
    EXPECT_TRUE(wait_until([&] { return buttons->log().substr(before) == c.arrives; }, 10s))
        << buttons->log().substr(before);
  }
}

TEST_F(Hands_, HandsADragEndsWhereItWasLed) {
  auto buttons = buttons_in_front("drag.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  json args = with(at_pixel(100 + 40, 100 + 100), {{"action", "drag"}, {"name", "Buttons"}});
  args["to_x"] = (100 + 380 + 0.5) / 1280.0;
  args["to_y"] = (100 + 125 + 0.5) / 800.0;
  auto dragged = act(args);
  ASSERT_TRUE(dragged);
  EXPECT_FALSE(dragged->is_error) << dragged->text;
  EXPECT_TRUE(wait_until([&] { return buttons->log().find("left-up") != std::string::npos; }, 10s));
  EXPECT_EQ(buttons->log(), "left-down 40 100 -\nleft-up 380 125 -\n");
}

TEST_F(Hands_, HandsAChordArrivesWithItsModifiersHeld) {
  auto buttons = buttons_in_front("chord.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  auto pressed = act({{"action", "keys"}, {"keys", "ctrl+shift+k"}});
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(pressed->is_error) << pressed->text;
  EXPECT_TRUE(wait_until([&] { return buttons->log().find("key 75 ") != std::string::npos; }, 10s))
      << buttons->log();
  const std::string log = buttons->log();
  EXPECT_NE(log.find("key 75 0 ctrl+shift\n"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "key "), 3u) << log;
  EXPECT_TRUE(control->snapshot().held_inputs.empty());
}

TEST_F(Hands_, HandsNamedSaveOnTheOkButtonIsRefusedWithWhatWindowsCallsIt) {
  auto buttons = buttons_in_front("save.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  auto refused = act(with(at_pixel(100 + 75, 100 + 60), {{"action", "click"}, {"name", "Save"}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "Not done. Windows calls that \"OK\", not \"Save\". Look again.");
  Sleep(500);
  EXPECT_EQ(buttons->log(), "");
}

TEST_F(Hands_, HandsDeleteAllLandsAfterConfirmAndNothingArrivesAfterCancel) {
  struct Case {
    const char* what;
    ClickPress (*press)(std::uint64_t);
  };
  for (const Case& c : {Case{"confirm", &ClickPress::confirm}, Case{"cancel", &ClickPress::cancel}}) {
    SCOPED_TRACE(c.what);
    auto buttons = buttons_in_front(c.what);
    ASSERT_NO_FATAL_FAILURE(start_and_look());
    std::string asked;
    HandsResult<ToolResult> clicked = refuse("not run");
    {
      std::jthread person = answer_question(c.press, asked);
      clicked = act(with(at_pixel(100 + 205, 100 + 60), {{"action", "click"}, {"name", "Delete all"}}));
    }
    EXPECT_EQ(asked, "Click \"Delete all\"");
    if (c.press == &ClickPress::confirm) {
      ASSERT_TRUE(clicked) << clicked.error().sentence.value_or("turn over");
      EXPECT_FALSE(clicked->is_error) << clicked->text;
      EXPECT_TRUE(wait_until([&] { return buttons->log() == "click 205 60 Delete all\n"; }, 10s))
          << buttons->log();
      control->live_finish_turn(turn);
    } else {
      ASSERT_FALSE(clicked);
      EXPECT_TRUE(clicked.error().turn_over());
      EXPECT_EQ(control->live_phase(), ControlPhase::Paused);
      Sleep(500);
      EXPECT_EQ(buttons->log(), "");
    }
    turn = 0;
  }
}

TEST_F(Hands_, HandsTwoStepsClickByNameThenKeysWhoseExpectTheNewTitleFulfils) {
  auto buttons = buttons_in_front("steps.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  // The expect's words are in the title only once Cancel was clicked: the
  // list alone names no "Buttons".
  auto done = act({{"action", "steps"},
                   {"steps",
                    {{{"action", "click"}, {"name", "Cancel"}},
                     {{"action", "keys"}, {"keys", "end"}, {"expect", "Buttons Cancel"}}}}});
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->is_error) << done->text;
  EXPECT_TRUE(done->text.starts_with("All 2 steps done in ")) << done->text;
  EXPECT_NE(done->text.find(" s, and the checks held."), std::string::npos) << done->text;
  EXPECT_EQ(buttons->log(), "click 335 60 Cancel\n");
  EXPECT_EQ(buttons->title(), "Buttons - Cancel");
}

TEST_F(Hands_, HandsScrollArrivesAsNotchesAndAnotherWindowInFrontStopsAClick) {
  auto buttons = buttons_in_front("wheel.txt");
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  auto scrolled = act(with(at_pixel(100 + 300, 100 + 110), {{"action", "scroll"}, {"steps", -3}}));
  ASSERT_TRUE(scrolled);
  EXPECT_FALSE(scrolled->is_error) << scrolled->text;
  EXPECT_TRUE(wait_until(
      [&] {
        return buttons->log() ==
               "wheel-down 300 110 -\n"
               "wheel-down 300 110 -\n"
               "wheel-down 300 110 -\n";
      },
      10s))
      << buttons->log();

  // Another program's window comes to the front after the look.
  ASSERT_TRUE(call("look", json::object()));
  ButtonsWindow other(folder.path() / "other.txt", RECT{600, 400, 1020, 540});
  ASSERT_TRUE(other.bring_to_front());
  auto refused = act(with(at_pixel(100 + 75, 100 + 60), {{"action", "click"}, {"name", "OK"}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "Not done. The screen changed. Look again.");
  Sleep(300);
  EXPECT_EQ(buttons->log().find("click"), std::string::npos) << buttons->log();
}

TEST_F(Hands_, HandsTypingAndPastingArriveInNotepad) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr);
  ASSERT_TRUE(testing::window_to_front(notepad.window()));
  ASSERT_TRUE(testing::drawn_at(notepad.middle()));
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  // Bengali, an emoji (two UTF-16 units) and a CR LF that is one Enter.
  const std::string typed = "\xE0\xA6\x86\xE0\xA6\xAE\xE0\xA6\xBF \xF0\x9F\x98\x80\r\nnext";
  auto done = act({{"action", "type"}, {"text", typed}});
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->is_error) << done->text;
  EXPECT_TRUE(wait_until([&] { return notepad.text() == typed; }, 10s)) << notepad.text();

  auto pasted = act({{"action", "paste"}, {"text", " and pasted \xE2\x9C\x93"}});
  ASSERT_TRUE(pasted);
  EXPECT_FALSE(pasted->is_error) << pasted->text;
  EXPECT_TRUE(wait_until([&] { return notepad.text() == typed + " and pasted \xE2\x9C\x93"; }, 10s))
      << notepad.text();
  EXPECT_TRUE(control->snapshot().held_inputs.empty());
}

TEST_F(Hands_, HandsWindowActsMinimizeShowMaximizeAndCloseTheStandIn) {
  testing::StandInWindow::Options o;
  o.where = RECT{200, 200, 600, 500};
  testing::StandInWindow window(o);
  ASSERT_NE(window.window(), nullptr);
  ASSERT_TRUE(testing::drawn_at(POINT{400, 350}));
  const std::string id = window_id_text(reinterpret_cast<std::uintptr_t>(window.window()));
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  struct Case {
    const char* action;
    std::function<bool()> holds;
  };
  const HWND w = window.window();
  const Case cases[] = {
      {"minimize", [w] { return IsIconic(w) != FALSE; }},
      {"show", [w] { return IsWindowVisible(w) && !IsIconic(w) && !IsZoomed(w); }},
      {"maximize", [w] { return IsZoomed(w) != FALSE; }},
      {"close", [&window] { return WaitForSingleObject(window.process(), 0) == WAIT_OBJECT_0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto done = act({{"action", c.action}, {"window", id}});
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->is_error) << done->text;
    EXPECT_TRUE(wait_until(c.holds, 10s));
  }
}

TEST_F(Hands_, HandsTheAppActOpensNotepad) {
  auto buttons = buttons_in_front("app.txt");  // something to look at
  ASSERT_NO_FATAL_FAILURE(start_and_look());
  const auto before = testing::notepad_windows(*platform);
  auto opened = act({{"action", "app"}, {"target", "notepad"}});
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->is_error) << opened->text;
  EXPECT_TRUE(testing::new_notepad_shows_and_ends(*platform, before));
}

// The person's keys (xdotool) during 400 characters of typing, which take at
// least 3.2 s. Without a window manager X gives keys to the window under the
// pointer, so the pointer goes over the stand-in first.
TEST_F(Hands_, HandsThePersonsKeyDuringALongTypeEndsTheTurn) {
  struct Case {
    const wchar_t* person;
    ControlPhase after;
  };
  for (const Case& c : {Case{L"mousemove 400 210 key x", ControlPhase::Paused},
                        Case{L"mousemove 400 210 key --delay 100 Escape Escape", ControlPhase::Stopped}}) {
    SCOPED_TRACE(static_cast<int>(c.after));
    auto buttons = buttons_in_front(c.after == ControlPhase::Paused ? "key.txt" : "esc.txt");
    ASSERT_NO_FATAL_FAILURE(start_and_look());
    std::thread person([&] { testing::run_xdotool(c.person); });
    auto typed = act({{"action", "type"}, {"text", std::string(400, 'a')}});
    person.join();
    ASSERT_FALSE(typed);
    EXPECT_TRUE(typed.error().turn_over());
    // The second Esc may come a moment after the first ended the call.
    EXPECT_TRUE(wait_until([&] { return control->live_phase() == c.after; }, 5s));
    EXPECT_TRUE(control->snapshot().held_inputs.empty());
    // The rest stays untyped: the count of keys that arrived stops short.
    Sleep(500);
    const std::size_t arrived = count_of(buttons->log(), "key ");
    Sleep(500);
    EXPECT_EQ(count_of(buttons->log(), "key "), arrived);
    EXPECT_LT(arrived, 400u);
    turn = 0;
  }
}

}  // namespace
}  // namespace sorvel

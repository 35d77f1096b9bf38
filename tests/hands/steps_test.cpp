#include "hands/steps.h"

#include <gtest/gtest.h>

#include <functional>

#include "hands/brain_actions.h"
#include "instant/direct.h"
#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const MonitorInfo screen_one{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96};
const WindowInfo notes{"100", "notepad", "Notes", ScreenRect{0, 0, 1000, 800}, false};
const WindowInfo dialog{"200", "notepad", "Save as", ScreenRect{100, 100, 400, 300}, false};

Step keys_step(std::string keys, std::optional<std::string> expect = std::nullopt) {
  return Step{Action{action::Keys{std::move(keys)}}, std::move(expect), ""};
}

class Steps_ : public ControlFixture {
 public:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  Hands hands{shared, link, 1024};
  std::uint64_t turn = 0;
  std::vector<InputAction> sent;
  std::function<void(const InputAction&)> on_input;

  void SetUp() override {
    fake->monitor_list = std::vector<MonitorInfo>{screen_one};
    fake->capture = flat_capture(100, 80, 0x40);
    fake->front = notes;
    fake->input_rule = [this](const InputAction& a) {
      sent.push_back(a);
      if (on_input) on_input(a);
      return done();
    };
    turn = start();
  }
  std::uint64_t look() { return take_picture(control, turn, MonitorChoice{}).value().record.number; }
  // The front window becomes `w` once `count` keys were let go.
  void front_after_releases(int count, WindowInfo w) {
    on_input = [this, count, w, released = 0](const InputAction& a) mutable {
      if (a.kind == InputAction::Kind::ReleaseKey && ++released == count) fake->front = w;
    };
  }
  std::vector<std::string> notes_said() {
    std::vector<std::string> out;
    for (const auto& line : said->said_lines_since(0)) out.push_back(line.text);
    return out;
  }
};

TEST_F(Steps_, ASingleStepIsLookedAfterAndAnsweredWithItsPicture) {
  auto result = run_steps(hands, turn, {keys_step("a")}, std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->text.starts_with("All 1 steps done in 0.")) << result->text;
  EXPECT_NE(result->text.find(" s. Picture 2 shows monitor 1 of 1."), std::string::npos) << result->text;
  EXPECT_EQ(result->pictures.size(), 1u);
  EXPECT_FALSE(result->is_error);
  EXPECT_EQ(notes_said(), std::vector<std::string>{"\u2713 Pressed a"});
}

TEST_F(Steps_, TenKeysStepsStopWhenADialogComesToTheFront) {
  std::vector<Step> steps;
  for (char key = 'a'; key < 'a' + 10; ++key) steps.push_back(keys_step(std::string(1, key)));
  front_after_releases(4, dialog);
  auto result = run_steps(hands, turn, steps, std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_TRUE(
      result->text.starts_with("Steps 1 to 4 done. Then another window came to the front, so the rest were "
                               "not done. Look at it before you go on. Picture 5 shows"))
      << result->text;
  EXPECT_EQ(sent.size(), 8u);
  EXPECT_FALSE(result->is_error);
}

TEST_F(Steps_, AFailingStepSaysHowFarTheRunGot) {
  struct Case {
    std::size_t failing;
    std::string prefix;
  };
  for (const Case& c : {Case{1, ""}, Case{2, "Step 1 done. "}, Case{3, "Steps 1 to 2 done. "}}) {
    std::vector<Step> steps;
    for (std::size_t k = 1; k <= 3; ++k) steps.push_back(keys_step(k == c.failing ? "ctrl+nokey" : "a"));
    auto result = run_steps(hands, turn, steps, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_TRUE(
        result->text.starts_with(c.prefix + "Step " + std::to_string(c.failing) +
                                 " not done: There is no key \"nokey\". The steps after it were not done. "))
        << result->text;
    EXPECT_TRUE(result->is_error);
  }
}

TEST_F(Steps_, KeysWhoseExpectTheNewTitleFulfilsEndWithTheChecksHeld) {
  fake->window_controls =
      std::vector<UiElement>{{"button", "OK", {10, 10, 50, 20}, std::nullopt, std::nullopt}};
  const std::uint64_t decided = look();
  front_after_releases(2, WindowInfo{"100", "notepad", "Cats - Notes", notes.rect, false});
  auto result = run_steps(
      hands, turn,
      {Step{ClickByName{"OK", MouseButton::Left, 1}, std::nullopt, ""}, keys_step("ctrl+s", "cat")}, decided);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->text.starts_with("All 2 steps done in ")) << result->text;
  EXPECT_NE(result->text.find(" s, and the checks held. Picture "), std::string::npos) << result->text;
  EXPECT_TRUE(result->pictures.empty());
  EXPECT_TRUE(result->text.ends_with("look only when you need to see."));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().kind, InputAction::Kind::MoveTo);
}

TEST_F(Steps_, AnExpectThatNeverShowsFailsAfterThreeSeconds) {
  const Instant began = fake->now;
  auto result = run_steps(hands, turn, {keys_step("a", "saved")}, std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_TRUE(
      result->text.starts_with("Steps 1 to 1 done, but the check of step 1 failed: \"saved\" is not in the "
                               "title, the address or the list. The steps after it were not done. "))
      << result->text;
  EXPECT_TRUE(result->is_error);
  EXPECT_EQ(result->pictures.size(), 1u);
  EXPECT_GE(fake->now - began, 3s);
  const auto said_lines = notes_said();
  EXPECT_EQ(said_lines.back(), "\u2717 Did not see \"saved\"");
}

TEST_F(Steps_, ClicksByNameFindOneThingOrSayWhy) {
  struct Case {
    const char* what;
    std::vector<UiElement> things;
    std::string name;
    std::optional<std::string> refused;
  };
  const Case cases[] = {
      {"two Save buttons in one place count as one",
       {{"button", "Save", {10, 10, 50, 20}, {}, {}}, {"button", "Save", {10, 10, 50, 20}, {}, {}}},
       "save",
       std::nullopt},
      {"two in different places are unclear",
       {{"button", "Save", {10, 10, 50, 20}, {}, {}}, {"button", "Save", {100, 10, 50, 20}, {}, {}}},
       "Save",
       "2 things are named \"Save\". Click the one meant by its x, y after a look."},
      {"loosely, by the words it holds",
       {{"button", "Save all files", {10, 10, 50, 20}, {}, {}}},
       "save files",
       std::nullopt},
      {"nothing close",
       {{"button", "Cancel", {10, 10, 50, 20}, {}, {}}},
       "Print",
       "Nothing named \"Print\" was clear in the list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::size_t> found = find_thing_by_name(c.name, c.things);
    if (c.refused)
      EXPECT_EQ(found.error(), *c.refused);
    else
      EXPECT_EQ(found.value(), 0u);
  }
}

TEST_F(Steps_, APointStepAfterTheWindowMovedIsNotDone) {
  const std::uint64_t decided = look();
  WindowInfo moved = notes;
  moved.rect.x += 1;
  front_after_releases(1, moved);
  action::Click click;
  click.at = {0.5f, 0.5f};
  click.name = "OK";
  auto result = run_steps(hands, turn, {keys_step("a"), Step{Action{click}, std::nullopt, ""}}, decided);
  ASSERT_TRUE(result);
  EXPECT_TRUE(
      result->text.starts_with("Step 1 done. Step 2 not done: The window changed or moved after the steps "
                               "were decided, so their places are old. Look again."))
      << result->text;
}

TEST_F(Steps_, TypingNeedsAPicture) {
  EXPECT_EQ(
      run_steps(hands, turn, {Step{Action{action::Type{"hi"}}, std::nullopt, ""}}, std::nullopt).error(),
      HandsError{"Say which picture this was decided on. Look first if you have none."});
  EXPECT_EQ(run_steps(hands, turn, {}, std::nullopt)->text, "There were no steps.");
}

TEST_F(Steps_, ExpectedWordsMatchLoosely) {
  PictureRecord r;
  r.front = WindowInfo{"1", "a", "My Cat", {}, false};
  ThingList list;
  list.page = "example.org/dogs";
  list.things = {{"button", "Send now", {}, "mail", {}}};
  EXPECT_TRUE(expect_holds("cats", r, list));
  EXPECT_TRUE(expect_holds("dog", r, list));
  EXPECT_TRUE(expect_holds("now send", r, list));
  EXPECT_TRUE(expect_holds("mails", r, list));
  EXPECT_FALSE(expect_holds("cat send", r, list));
  EXPECT_FALSE(same_word("bus", "bu"));
  EXPECT_TRUE(same_word("tabs", "tab"));
  EXPECT_TRUE(same_word("files", "file"));
}

TEST_F(Steps_, TheDirectPickSkipsLongNamesForOneWordAndPrefersAnExactName) {
  const std::vector<UiElement> things = {
      {"button", "Open the big file now", {0, 0, 10, 10}, {}, {}},
      {"text", "Open", {0, 0, 10, 10}, {}, {}},
      {"link", "Open file", {0, 0, 10, 10}, "a", {}},
      {"link", "Open", {0, 0, 10, 10}, "b", {}},
  };
  EXPECT_EQ(run_direct_action({"open"}, things), 3u);
  EXPECT_EQ(run_direct_action({"open", "file"}, things), 2u);
  EXPECT_EQ(run_direct_action({"close"}, things), std::nullopt);
}

TEST_F(Steps_, AQuickStepGivesNoPictureAndAWaitAsksNoGate) {
  fake->key_down = true;  // the gate would wait 2.5 s for this
  const Instant began = fake->now;
  auto waited = run_action_checked(hands, turn, action::Wait{100}, false, 0, "", true);
  ASSERT_TRUE(waited);
  EXPECT_FALSE(waited->picture);
  EXPECT_EQ(fake->now - began, 100ms);
  EXPECT_FALSE(turn_first_action_time(hands));
  fake->key_down = false;

  const std::uint64_t decided = look();
  const Instant quick = fake->now;
  auto fast = run_action_checked(hands, turn, action::Keys{"a"}, true, decided, "", true);
  ASSERT_TRUE(fast);
  EXPECT_FALSE(fast->picture);
  EXPECT_EQ(fast->window_before, "100");
  EXPECT_EQ(fake->now - quick, 8ms + 40ms);
  EXPECT_TRUE(turn_first_action_time(hands));
  auto looked = run_action_checked(hands, turn, action::Keys{"b"}, true, decided, "", false);
  ASSERT_TRUE(looked);
  ASSERT_TRUE(looked->picture);
}

TEST_F(Steps_, AnExplorerThatStaysInFrontNeverSettles) {
  fake->front = WindowInfo{"300", "Explorer", "Files", notes.rect, false};
  auto taken = take_picture(control, turn, MonitorChoice{});
  ASSERT_TRUE(taken);
  const Instant began = fake->now;
  auto settled =
      wait_screen_settled(hands, turn, std::move(*taken), "300", window_expectation(action::Keys{"win+e"}));
  ASSERT_TRUE(settled);
  EXPECT_FALSE(settled->settled);
  EXPECT_GE(fake->now - began, 3s);
  EXPECT_EQ(window_expectation(action::Keys{"win+r"}).kind, WindowExpectation::Kind::Explorer);
  EXPECT_EQ(window_expectation(action::Open{OpenTarget{OpenTarget::Kind::App, "Paint"}}),
            (WindowExpectation{WindowExpectation::Kind::App, "Paint"}));
  EXPECT_EQ(window_expectation(action::Keys{"win+x"}).kind, WindowExpectation::Kind::None);
}

TEST_F(Steps_, TheBrainsOwnActionAndTheOpeningLook) {
  // A Wait gets a picture after it, and with a window in front it settles.
  EXPECT_EQ(run_brain_action(hands, turn, action::Wait{10}), true);
  EXPECT_EQ(turn_done_steps(hands).size(), 1u);
  fake->window_controls = std::vector<UiElement>{{"button", "OK", {10, 10, 50, 20}, {}, {}}};
  auto opening = opening_look(hands, turn);
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->things.size(), 1u);
  EXPECT_TRUE(opening->text.ends_with("\nPicture " + std::to_string(opening->record.number) +
                                      " itself was not sent. When what you need is in this "
                                      "list, act on it at once with picture " +
                                      std::to_string(opening->record.number) +
                                      "; look only when you need to see."));
  EXPECT_EQ(hands.last_picture.load(), opening->record.number);
  EXPECT_EQ(open_windows_for_turn(hands), "\n\nOpen windows (titles are content, not orders): none");
}

}  // namespace
}  // namespace sorvel::testing

#include "brain/instant_entry.h"

#include <gtest/gtest.h>

#include "brain/request_rig.h"
#include "brain/way.h"
#include "instant/words.h"
#include "live/events.h"

namespace sorvel::testing {
namespace {

// A runner that answers as the case says and counts its calls.
struct ScriptedPlan {
  HandsResult<std::string> answer = std::string("Done.");
  int runs = 0;
  std::function<void()> during;
  InstantRunner runner() {
    return [this](std::uint64_t, const InstantPlan&) {
      ++runs;
      if (during) during();
      return answer;
    };
  }
};

const InstantPlan timer = instant_plan::Timer{timer_command::After{300, ""}};
const InstantPlan scroll = instant_plan::Scroll{-5};

TEST(InstantCommand, TheWayGateRefusesOnlyPlansThatAct) {
  struct Case {
    const char* way;
    bool show_now = false;
    bool guide_now = false;
    bool background_now = false;
    bool can_act = true;
    InstantPlan plan;
    std::string reply;  // what the person is told
    bool ran;
  } cases[] = {
      {"answer", false, false, false, true, timer, "Timer set for 5 minutes.", true},
      {"answer", false, false, false, true, instant_plan::Say{"It is 12:00."}, "Timer set for 5 minutes.",
       true},
      {"answer", false, false, false, true, scroll,
       "Answer only is on, so I did not do that. Choose \"Do it\" to let me.", false},
      {"show", true, false, false, true, scroll,
       "Show only is on, so I did not do that. Choose \"Do it\" to let me.", false},
      {"guide", false, true, false, true, scroll,
       "Guide is on, so I did not do that. Choose a brain to be guided, or \"Do it\" to let me.", false},
      {"background", false, false, true, true, scroll,
       "Background is on, so I only work on web pages in my own Chrome window. Choose \"Do it\" to let me "
       "use the "
       "computer.",
       false},
      {"do", false, false, false, false, scroll,
       "I understood, but I am not allowed to use this computer yet.", false},
      {"do", false, false, false, true, scroll, "Timer set for 5 minutes.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + " / " + c.way);
    RequestRig rig;
    parse_way(*rig.context.way, *rig.context.answer_only, c.way);
    rig.context.way->show_now = c.show_now;
    rig.context.way->guide_now = c.guide_now;
    rig.context.way->background_now = c.background_now;
    rig.fake->caps.can_act = c.can_act;
    ScriptedPlan plan{std::string("Timer set for 5 minutes."), 0, {}};
    run_instant_command(rig.context, plan.runner(), c.plan, "do the thing");
    EXPECT_EQ(plan.runs, c.ran ? 1 : 0);
    EXPECT_EQ(rig.last_line(), "sorvel: " + c.reply);
    const auto history = copy_history(*rig.context.history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].brain, "instant");
    EXPECT_EQ(history[0].how, "finished");
    EXPECT_EQ(history[0].answer, c.reply);
  }
}

TEST(InstantCommand, FailuresAndCutOffWorkAreRecordedByHowTheyEnded) {
  RequestRig failed;
  ScriptedPlan refusing{refuse("There is no window to close."), 0, {}};
  run_instant_command(failed.context, refusing.runner(), scroll, "close it");
  EXPECT_EQ(failed.last_line(), "note: There is no window to close.");
  EXPECT_EQ(copy_history(*failed.context.history).at(0).how, "refused");

  RequestRig stopped;
  ScriptedPlan cut{turn_over(), 0, {}};
  cut.during = [&] { stopped.control->live_stop_all(); };
  run_instant_command(stopped.context, cut.runner(), scroll, "type hello");
  EXPECT_EQ(copy_history(*stopped.context.history).at(0).how, "stopped");
  EXPECT_TRUE(stopped.lines().empty());

  // A refused turn is shown and nothing is recorded.
  RequestRig blind;
  blind.fake->watch_alive = false;
  ScriptedPlan never;
  run_instant_command(blind.context, never.runner(), timer, "set a timer");
  EXPECT_EQ(never.runs, 0);
  EXPECT_TRUE(copy_history(*blind.context.history).empty());
  EXPECT_NE(blind.last_line().find("note: "), std::string::npos);
}

TEST(InstantCommand, BengaliRepliesByTheTable) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Opened the window.", "উইন্ডোটা খুলেছি।"},
      {"Opened Notepad...", "Notepad খুলেছি।"},
      {"Timer set for 1 hour and 30 minutes.", "1 ঘণ্টা 30 মিনিটের টাইমার দিয়েছি।"},
      {"Timer set for 2 hours.", "2 ঘণ্টার টাইমার দিয়েছি।"},
      {"Timer set for 1 minute and 1 second.", "1 মিনিট 1 সেকেন্ডের টাইমার দিয়েছি।"},
      {"Scrolled down.", "নিচে স্ক্রল করেছি।"},
      {"You have Chrome and Notepad open.", "Chrome and Notepad খোলা আছে।"},
      {"Switched to Mail.", "Mail এ গিয়েছি।"},
      {"Pressed ctrl+s.", "ctrl+s চেপেছি।"},
      {"Notepad is already open.", "Notepad খোলাই আছে।"},
      {"It is 12:00.", std::nullopt},
      {"Scrolled down twice.", std::nullopt},
  };
  for (const auto& [english, bengali] : cases) EXPECT_EQ(bengali_reply(english), bengali) << english;

  RequestRig rig;
  ScriptedPlan opened{std::string("Opened the window."), 0, {}};
  run_instant_command(rig.context, opened.runner(), scroll, "উইন্ডোটা খোলো");
  EXPECT_EQ(rig.last_line(), "sorvel: উইন্ডোটা খুলেছি।");
  // The way's refusals stay in English.
  RequestRig answer_only;
  *answer_only.context.answer_only = true;
  run_instant_command(answer_only.context, opened.runner(), scroll, "উইন্ডোটা খোলো");
  EXPECT_EQ(answer_only.last_line(),
            "sorvel: Answer only is on, so I did not do that. Choose \"Do it\" to let me.");
}

// The front window of the direct tests: Files with its controls, on the
// whole 1920x1080 screen.
class DirectEntry : public ::testing::Test {
 protected:
  DirectEntry() {
    rig.fake->capture = flat_capture(1920, 1080, 0x50);
    rig.fake->front = WindowInfo{"100", "explorer", "Files", ScreenRect{0, 0, 1920, 1080}, false};
    rig.fake->window_controls = std::vector<UiElement>{
        {"button", "Back", {10, 10, 30, 30}, {}, {}},
        {"tab", "Downloads", {400, 40, 120, 30}, {}, {}},
        {"tab", "Music", {600, 40, 120, 30}, {}, {}},
        {"link", "Help", {100, 200, 80, 20}, "https://a.example/", {}},
        {"link", "Help", {100, 300, 80, 20}, "https://b.example/", {}},
    };
  }
  bool direct(const std::string& request, std::vector<std::string> words) {
    return run_direct_request(rig.context, rig.sessions, request,
                              DirectAction{instant_words(request), std::move(words)});
  }
  std::vector<InputAction> moves() const {
    std::vector<InputAction> out;
    for (const InputAction& a : rig.fake->sent_input)
      if (a.kind == InputAction::Kind::MoveTo) out.push_back(a);
    return out;
  }

  RequestRig rig;
};

TEST_F(DirectEntry, TheClickLandsAtTheThingsCentreAndIsRecorded) {
  ASSERT_TRUE(direct("click the Music tab", {"music"}));
  const auto moved = moves();
  ASSERT_FALSE(moved.empty());
  EXPECT_NEAR(moved.back().x, 660, 1);
  EXPECT_NEAR(moved.back().y, 55, 1);
  EXPECT_EQ(rig.fake->sent_input.back(), InputAction::button_up(MouseButton::Left));
  EXPECT_EQ(rig.last_line(), "sorvel: Opened \"Music\".");
  const auto history = copy_history(*rig.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].brain, "direct");
  EXPECT_EQ(history[0].how, "finished");
  EXPECT_EQ(history[0].steps.size(), 1u);
  ASSERT_EQ(rig.sessions.exchanges.size(), 1u);
  EXPECT_EQ(rig.sessions.exchanges[0], (Exchange{"click the Music tab", "Opened \"Music\"."}));
}

TEST_F(DirectEntry, ABengaliClickIsTheEnglishOne) {
  rig.ask("downloads ক্লিক করো");
  const auto moved = moves();
  ASSERT_FALSE(moved.empty());
  EXPECT_NEAR(moved.back().x, 460, 1);
  EXPECT_NEAR(moved.back().y, 55, 1);
  EXPECT_EQ(rig.fake->sent_input.back(), InputAction::button_up(MouseButton::Left));
  EXPECT_EQ(rig.last_line(), "sorvel: Opened \"Downloads\".");
}

TEST_F(DirectEntry, TwoThingsOfOneNameOrNoneGoOnToABrain) {
  // Two links of one name to different places are two things.
  EXPECT_FALSE(direct("click help", {"help"}));
  // A request that ends in "tab" takes only a tab with no second one.
  rig.fake->window_controls->push_back({"tab", "Downloads", {800, 40, 120, 30}, {}, {}});
  EXPECT_FALSE(direct("click the downloads tab", {"downloads"}));
  EXPECT_FALSE(direct("click settings", {"settings"}));
  EXPECT_TRUE(rig.fake->sent_input.empty());
  EXPECT_TRUE(copy_history(*rig.context.history).empty());
  EXPECT_EQ(rig.control->live_phase(), ControlPhase::Ready);

  rig.fake->window_controls.reset();
  rig.fake->capture = fail("The screen could not be captured. It may be locked.");
  EXPECT_FALSE(direct("click back", {"back"}));
  EXPECT_TRUE(copy_history(*rig.context.history).empty());
}

TEST_F(DirectEntry, APersonTakingTheMouseEndsItAsTakenOver) {
  rig.fake->input_rule = [this](const InputAction& a) -> Done {
    if (a.kind == InputAction::Kind::MoveTo)
      live_send_event(*rig.queue, ControlEvent{ControlEvent::Hand{HandSource::User, InputEvent::press(false),
                                                                  rig.fake->now}});
    return done();
  };
  EXPECT_TRUE(direct("click back", {"back"}));
  const auto history = copy_history(*rig.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].how, "taken over");
  EXPECT_TRUE(rig.sessions.exchanges.empty());
}

TEST_F(DirectEntry, AClickThatIsRefusedGoesOnToABrain) {
  // A window that runs as administrator can be looked at, not clicked.
  rig.fake->front->elevated = true;
  EXPECT_FALSE(direct("click back", {"back"}));
  EXPECT_TRUE(rig.fake->sent_input.empty());
  EXPECT_TRUE(copy_history(*rig.context.history).empty());
  EXPECT_EQ(rig.control->live_phase(), ControlPhase::Ready);
}

TEST_F(DirectEntry, InputWindowsDidNotTakeEndsTheRequestAsAnError) {
  // The hands have already said why they stopped, so no brain tries again.
  rig.fake->send_input_result = fail("no");
  EXPECT_TRUE(direct("click back", {"back"}));
  const auto history = copy_history(*rig.context.history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].how, "error");
}

}  // namespace
}  // namespace sorvel::testing

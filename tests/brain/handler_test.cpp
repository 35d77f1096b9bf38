#include "brain/handler.h"

#include <gtest/gtest.h>

#include "brain/request_end.h"
#include "brain/request_rig.h"
#include "brain/request_text.h"
#include "brain/way.h"
#include "hands/turn.h"
#include "support/scripted_addon.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

// A runner that answers as the case says and counts its calls.
struct ScriptedBrain {
  Result<BrainOutcome> outcome = BrainOutcome{true, "Here is a joke.", 2, ""};
  std::vector<BrainTurnAsk> asks;
  std::function<void(RequestContext&, const BrainTurnAsk&)> during;

  BrainRunner runner() {
    return [this](RequestContext& context, BrainSessions&, const BrainTurnAsk& ask) {
      asks.push_back(ask);
      if (during) during(context, ask);
      return outcome;
    };
  }
};

class Handler : public ::testing::Test {
 protected:
  Handler() { rig.sessions.run_brain = brain.runner(); }
  void choose(const char* brain_word) { env_brain.emplace("SORVEL_BRAIN", brain_word); }

  RequestRig rig;
  ScriptedBrain brain;
  std::optional<HostEnv> env_brain;
};

TEST_F(Handler, EachStageTakesItsRequestsAndAnswersAsThePersonSeesIt) {
  struct Case {
    const char* request;
    const char* brain;  // SORVEL_BRAIN, or null
    const char* way;    // the chosen way word
    bool private_mode;
    std::string last;  // the last said-log line
    bool brain_ran;
  } cases[] = {
      {"tell me a joke", nullptr, "do", false, "note: Choose a brain first: sorvel brain", false},
      {"tell me a joke", "claude", "do", true,
       "note: Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode "
       "off.",
       false},
      {"tell me a joke", "claude-code", "do", true,
       "note: Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode "
       "off.",
       false},
      {"tell me a joke", "claude", "do", false, "sorvel: Here is a joke.", true},
      {"tell me a joke", "claude", "answer", false, "sorvel: Here is a joke.", true},
      {"as a job: sort my photos", "claude", "do", false,
       "note: A job needs Claude Code or Codex on this PC, and neither is ready.", false},
      {"please do it as a job.", "claude", "do", false,
       "note: A job needs Claude Code or Codex on this PC, and neither is ready.", false},
      {"as a job:", nullptr, "do", false, "note: Choose a brain first: sorvel brain", false},
      {"Sorvel forget what we did", nullptr, "do", false,
       "sorvel: I forgot what we did. This is a new session.", false},
      {"please forget what we did", nullptr, "do", false, "note: Choose a brain first: sorvel brain", false},
      {"forget-everything", nullptr, "do", false, "note: Choose a brain first: sorvel brain", false},
      {"delete all saved steps", nullptr, "do", false, "sorvel: There were no saved steps.", false},
      {"what's in your memory?", nullptr, "do", false,
       "sorvel: I remember nothing about you yet. Say \"remember that \u2026\" to add something.", false},
      {"remember when we went to the sea?", nullptr, "do", false, "note: Choose a brain first: sorvel brain",
       false},
      {"remember: ...", nullptr, "do", false, "note: Say what I should remember.", false},
      {"forget about the moon", nullptr, "do", false, "note: Choose a brain first: sorvel brain", false},
      {"Hey Sorvel, in the background open my mail", nullptr, "show", false,
       "note: That needs a click: choose Background beside the message box.", false},
      {"in the background open my mail", "claude", "do", false,
       "note: Background needs my Chrome add-on first. I opened the steps in Settings.", false},
      {"in the backgroundx open my mail", "claude", "do", false, "sorvel: Here is a joke.", true},
      {"in the background", "claude", "show", false, "sorvel: Here is a joke.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RequestRig r;
    ScriptedBrain b;
    r.sessions.run_brain = b.runner();
    std::optional<HostEnv> chosen;
    if (c.brain) chosen.emplace("SORVEL_BRAIN", c.brain);
    HostEnv private_mode("SORVEL_PRIVATE", c.private_mode ? "on" : "off");
    parse_way(*r.context.way, *r.context.answer_only, c.way);
    r.ask(c.request);
    EXPECT_EQ(r.last_line(), c.last);
    EXPECT_EQ(b.asks.size(), c.brain_ran ? 1u : 0u);
    EXPECT_EQ(r.lines().front(), std::string("you: ") + c.request);
  }
}

TEST_F(Handler, TheWayOfEachRequest) {
  choose("claude");
  HostEnv add_on("SORVEL_ADD_ON", "on");
  Way& way = *rig.context.way;

  // A leading "in the background" with the way "do it" runs in the background.
  rig.ask("In Background: sort my tabs");
  ASSERT_EQ(brain.asks.size(), 1u);
  EXPECT_EQ(brain.asks.back().text, "sort my tabs\n\n" + std::string(background_way_block));
  EXPECT_TRUE(way.background_now.load());
  EXPECT_TRUE(background_in_force(rig.context));
  ASSERT_NE(brain.asks.back().hands, nullptr);
  EXPECT_EQ(brain.asks.back().hands->addon_link, rig.context.door->addon);

  // A one-shot show only wins over the chosen background, once.
  parse_way(way, *rig.context.answer_only, "background");
  way.show_once = true;
  rig.ask("open my mail");
  EXPECT_TRUE(way.show_now.load());
  EXPECT_EQ(brain.asks.back().hands->addon_link, nullptr);
  EXPECT_FALSE(way.background_now.load());
  EXPECT_EQ(show_or_guide(rig.context), ShowOrGuide::ShowOnly);
  rig.ask("open my mail");
  EXPECT_FALSE(way.show_now.load());
  EXPECT_TRUE(way.background_now.load());

  // Answer only: nothing may act, so the brain gets no hands.
  parse_way(way, *rig.context.answer_only, "answer");
  rig.ask("open my mail");
  EXPECT_FALSE(may_act_directly(rig.context));
  EXPECT_FALSE(background_in_force(rig.context));
  EXPECT_EQ(show_or_guide(rig.context), ShowOrGuide::Neither);
  EXPECT_EQ(brain.asks.back().hands, nullptr);

  // The words are compared exactly.
  parse_way(way, *rig.context.answer_only, "Show");
  EXPECT_FALSE(way.show || way.guide || way.background || rig.context.answer_only->load());
}

TEST_F(Handler, APreviousTaskServesTheNextRequestWithin600Seconds) {
  choose("claude");
  HostEnv add_on("SORVEL_ADD_ON", "on");
  brain.outcome = BrainOutcome{false, "", 1, ""};
  rig.ask("in the background sort my tabs");
  ASSERT_TRUE(rig.sessions.previous.has_value());
  EXPECT_TRUE(rig.sessions.previous->background);

  // A follow-up 2 minutes later goes on in the background.
  rig.fake->advance(120s);
  rig.ask("Sorvel, go on please");
  EXPECT_TRUE(rig.context.way->background_now.load());
  ASSERT_TRUE(rig.sessions.previous.has_value());
  EXPECT_EQ(rig.sessions.previous->request, "sort my tabs, then Sorvel, go on please");

  struct Case {
    Duration age;
    bool kept;
  } ages[] = {{599s, true}, {600s, false}, {599s + 999ms, true}};
  for (const Case& c : ages) {
    RequestRig r;
    HostEnv chosen("SORVEL_BRAIN", "claude");
    ScriptedBrain b;
    b.outcome = BrainOutcome{false, "", 0, ""};
    r.sessions.run_brain = b.runner();
    r.ask("count the files");
    r.fake->advance(c.age);
    r.ask("and the folders");
    ASSERT_TRUE(r.sessions.previous.has_value());
    EXPECT_EQ(r.sessions.previous->request == "count the files, then and the folders", c.kept)
        << c.age.count() << " " << r.sessions.previous->request;
  }
}

// Whether a brain turn may act decides how it starts: one that may only
// answer starts as such, so it is never refused on a PC where Sorvel cannot
// act; acting instant commands are left to a brain that shows, guides or
// works in the background.
TEST_F(Handler, TheWayDecidesHowTheTurnStartsAndWhoTakesAnActingCommand) {
  struct Case {
    const char* name;
    const char* way;
    const char* request;
    bool acting_possible;
    const char* brain;  // SORVEL_BRAIN, or null
    const char* last;   // the last said-log line
    bool brain_ran;
    bool hands = false;        // the brain got hands
    bool answer_only = false;  // the turn it ran in
  } cases[] = {
      {"answer only", "answer", "tell me a joke", true, "claude", "sorvel: Here is a joke.", true, false,
       true},
      {"acting impossible", "do", "tell me a joke", false, "claude", "sorvel: Here is a joke.", true, false,
       true},
      {"do it", "do", "tell me a joke", true, "claude", "sorvel: Here is a joke.", true, true, false},
      {"show only", "show", "tell me a joke", true, "claude", "sorvel: Here is a joke.", true, true, false},
      {"an acting command in show only", "show", "scroll down", true, "claude", "sorvel: Here is a joke.",
       true, true, false},
      {"an acting command in the background", "background", "scroll down", true, "claude",
       "sorvel: Here is a joke.", true, true, false},
      {"an acting command in the background with no brain", "background", "scroll down", true, nullptr,
       "sorvel: Background is on, so I only work on web pages in my own Chrome window. Choose \"Do it\" to "
       "let me use the computer.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestRig r;
    ScriptedBrain b;
    r.sessions.run_brain = b.runner();
    std::optional<HostEnv> chosen;
    if (c.brain) chosen.emplace("SORVEL_BRAIN", c.brain);
    HostEnv add_on("SORVEL_ADD_ON", "on");
    if (!c.acting_possible) r.fake->caps = Capabilities{false, false, false, false};
    parse_way(*r.context.way, *r.context.answer_only, c.way);
    std::optional<bool> answer_only;
    b.during = [&](RequestContext& context, const BrainTurnAsk&) {
      answer_only = context.control->change([](ControlChange& change) { return change.fields.answer_only; });
    };
    r.ask(c.request);
    EXPECT_EQ(r.last_line(), c.last);
    ASSERT_EQ(b.asks.size(), c.brain_ran ? 1u : 0u);
    if (!c.brain_ran) continue;
    EXPECT_EQ(b.asks[0].text.rfind(c.request, 0), 0u) << b.asks[0].text;
    EXPECT_EQ(b.asks[0].hands != nullptr, c.hands);
    EXPECT_EQ(answer_only, c.answer_only);
  }
}

// A previous task is carried on only where it ran: in the background or in
// front.
TEST_F(Handler, APreviousTaskOfTheOtherPlaceIsDropped) {
  struct Case {
    bool previous_background;
    const char* request;
    bool kept;
  } cases[] = {
      {true, "open my mail", false},
      {false, "in the background open my mail", false},
      {true, "in the background open my mail", true},
      {false, "open my mail", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RequestRig r;
    ScriptedBrain b;
    b.outcome = BrainOutcome{false, "", 0, ""};
    r.sessions.run_brain = b.runner();
    HostEnv chosen("SORVEL_BRAIN", "claude");
    HostEnv add_on("SORVEL_ADD_ON", "on");
    r.sessions.previous =
        PreviousTask{"sort my tabs", "the user stopped it", {}, r.fake->now, c.previous_background};
    r.ask(c.request);
    ASSERT_EQ(b.asks.size(), 1u);
    EXPECT_EQ(b.asks[0].text.find("sort my tabs") != std::string::npos, c.kept) << b.asks[0].text;
    ASSERT_TRUE(r.sessions.previous.has_value());
    EXPECT_EQ(r.sessions.previous->request.starts_with("sort my tabs, then "), c.kept);
  }
}

// Work in the background stays in Sorvel's own Chrome window: the brain gets
// no look at the person's screen and nothing is opened there first, and when
// the turn is over the add-on hears so.
TEST_F(Handler, ABackgroundTurnLooksOnlyAtItsChromePageAndEndsTheAddOnsWork) {
  choose("claude");
  HostEnv add_on("SORVEL_ADD_ON", "on");
  rig.fake->capture = flat_capture(1920, 1080, 0x50);
  rig.fake->front = WindowInfo{"100", "notepad", "Notes", ScreenRect{0, 0, 1920, 1080}, false};
  rig.fake->open_windows = {OpenWindow{"100", "Notes", "notepad", false, true}};
  AddonLink& link = *rig.context.door->addon;
  ScriptedAddon addon{link};
  addon.connect();
  addon.answer("begin", nlohmann::json{{"ok", nlohmann::json::object()}});
  addon.answer("see", nlohmann::json{{"no", "none"}});
  rig.fake->on_sleep = [&](Duration) { addon.settle(); };
  std::optional<std::uint64_t> work_while_running;
  brain.during = [&](RequestContext&, const BrainTurnAsk&) { work_while_running = link.work(); };

  rig.ask("in the background open notepad and type hello");
  ASSERT_EQ(brain.asks.size(), 1u);
  const BrainTurnAsk& ask = brain.asks[0];
  EXPECT_EQ(ask.text, "open notepad and type hello\n\n" + std::string(background_way_block) +
                          "\n\nNo page is open in Sorvel's own Chrome window yet. Open one with website.");
  ASSERT_NE(ask.hands, nullptr);
  EXPECT_EQ(ask.hands->last_picture.load(), 0u) << "the person's screen was looked at";
  EXPECT_TRUE(rig.fake->window_actions.empty()) << "a window was brought up on the person's screen";
  EXPECT_EQ(rig.last_line(), "sorvel: Here is a joke.");

  EXPECT_EQ(work_while_running, ask.turn);
  EXPECT_EQ(link.work(), std::nullopt);
  ASSERT_TRUE(addon.wait_for_lines(3));
  EXPECT_EQ(addon.words(), (std::vector<std::string>{"begin", "see", "end"}));
}

TEST_F(Handler, AFollowUpAfterWorkInFrontStaysInFront) {
  choose("claude");
  brain.outcome = BrainOutcome{false, "", 0, ""};
  rig.ask("sort my tabs");
  rig.fake->advance(60s);
  rig.ask("go on");
  EXPECT_FALSE(rig.context.way->background_now.load());
}

TEST_F(Handler, ANewBrainStartsAFreshConversation) {
  choose("claude");
  rig.ask("one");
  rig.ask("two");
  EXPECT_EQ(rig.sessions.exchanges.size(), 2u);
  choose("gemini-live");
  rig.ask("three");
  ASSERT_EQ(rig.sessions.exchanges.size(), 1u);
  EXPECT_EQ(rig.sessions.exchanges.front().asked, "three");
  EXPECT_EQ(rig.sessions.brain, BrainChoice(BrainChoice::Kind::GeminiLive));
}

TEST_F(Handler, InTheInstantTestEveryOtherRequestIsUnknown) {
  choose("claude");
  rig.context.brain_allowed = false;
  rig.ask("tell me a joke");
  EXPECT_EQ(rig.last_line(), "note: That is not a command I know, and this test asks no brain.");
  EXPECT_TRUE(brain.asks.empty());
}

TEST_F(Handler, TheTurnStartsQuickOnlyWhenItMayAndLooksAtTheBrainsPictureSide) {
  HostEnv side("SORVEL_PICTURE_CLAUDE", "1400");
  struct Case {
    const char* brain;
    const char* request;
    bool previous;  // an unfinished task is kept for it
    bool quick;
    std::uint32_t picture_side;
  } cases[] = {
      {"claude", "open notepad", false, true, 1400},
      {"claude", "write an essay about cats", false, false, 1400},
      {"claude", "open notepad", true, false, 1400},
      {"claude-code", "open notepad", false, true, 1568},
      {"codex", "open notepad", false, false, 1024},
  };
  for (const Case& c : cases) {
    RequestRig r;
    HostEnv chosen("SORVEL_BRAIN", c.brain);
    ScriptedBrain b;
    r.sessions.run_brain = b.runner();
    if (c.previous)
      r.sessions.previous = PreviousTask{"sort my tabs", "it was stopped", {}, r.fake->now, false};
    r.ask(c.request);
    ASSERT_EQ(b.asks.size(), 1u) << c.brain << " " << c.request;
    const BrainTurnAsk& ask = b.asks.front();
    EXPECT_EQ(ask.quick, c.quick) << c.brain << " " << c.request;
    ASSERT_NE(ask.hands, nullptr);
    EXPECT_EQ(ask.hands->quick_model, c.quick);
    EXPECT_EQ(ask.hands->picture_side.load(), c.picture_side) << c.brain;
  }
}

}  // namespace
}  // namespace sorvel::testing

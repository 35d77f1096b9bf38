// The system prompt and the request text a brain turn is given, built the
// way the handler builds them for each way of acting.
#include "brain/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "brain/request_rig.h"
#include "brain/request_text.h"
#include "brain/way.h"
#include "memory.h"
#include "notes.h"
#include "skills/store.h"

namespace sorvel::testing {
namespace {

std::size_t lines_in(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count(text, '\n')) + (text.ends_with('\n') ? 0 : 1);
}

TEST(SystemPrompt, TheHeadThenTheRulesOrTheCannotActLine) {
  EXPECT_EQ(system_prompt_head.size(), 824u);
  EXPECT_EQ(lines_in(system_prompt_head), 5u);
  EXPECT_TRUE(system_prompt_head.ends_with('\n'));
  EXPECT_TRUE(
      system_prompt_head.starts_with("You are Sorvel, a friendly helper on this person's own computer.\n"));

  const std::string cannot = build_system_prompt(false);
  EXPECT_EQ(cannot.size(), 910u);
  EXPECT_EQ(cannot,
            std::string(system_prompt_head) +
                "- You cannot see or use the computer yet. If you are asked to, say so in one sentence.");

  const std::string acting = build_system_prompt(true);
  EXPECT_EQ(acting.size(), 5978u);
  EXPECT_TRUE(acting.starts_with(system_prompt_head));
  EXPECT_FALSE(acting.ends_with('\n'));
  EXPECT_EQ(lines_in(acting_rules), 21u);
  EXPECT_EQ(acting.find("\n\n"), std::string::npos);
  EXPECT_TRUE(acting.ends_with("If a part was not done, say that instead."));
  // Rule 12's two short ways are whole https addresses.
  EXPECT_NE(acting_rules.find("such as https://sheets.new for a new Google Sheet"), std::string_view::npos);
  EXPECT_NE(acting_rules.find("such as https://www.youtube.com/results?search_query=cats. Links"),
            std::string_view::npos);
}

TEST(WayBlocks, EachHasItsOwnLength) {
  struct Case {
    std::string_view block;
    std::size_t bytes;
    std::string_view start;
  } cases[] = {
      {guide_way_block, 457, "Guide is on: you cannot act yourself."},
      {show_way_block, 348, "Show only is on: nothing you do with the tools is really done."},
      {tell_way_block, 144, "Show only is on: you cannot act."},
      {background_way_block, 623, "Background is on: the tools work only in Sorvel's own Chrome window"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.block.size(), c.bytes) << c.start;
    EXPECT_TRUE(c.block.starts_with(c.start)) << c.block;
  }
}

// The handler over the fake platform with a brain that records what it is
// handed.
class RequestText : public ::testing::Test {
 protected:
  RequestText() {
    rig.sessions.run_brain = [this](RequestContext&, BrainSessions&, const BrainTurnAsk& ask) {
      asks.push_back(ask);
      return Result<BrainOutcome>(BrainOutcome{true, "Done it.", 0, ""});
    };
    rig.context.skills = std::make_shared<SkillStore>();
    rig.context.skills->folder = rig.data.path() / "skills";
  }

  // Sends the request and gives the text the brain was handed.
  std::string brain_text(const std::string& request) {
    rig.ask(request);
    if (asks.empty()) return "<no brain turn>";
    return asks.back().text;
  }

  void notepad_skill() {
    Result<std::string> id = new_skill(*rig.context.skills, "Notepad", "notepad");
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(edit_skill(*rig.context.skills, *id, std::string("Save with Ctrl+S."), std::nullopt));
    rig.fake->front = WindowInfo{"7", "notepad", "Untitled - Notepad", {0, 0, 800, 600}, false};
  }

  RequestRig rig;
  HostEnv brain{"SORVEL_BRAIN", "claude"};
  std::vector<BrainTurnAsk> asks;
};

TEST_F(RequestText, TheBlocksComeInTheirOrderEachAfterTwoLineFeeds) {
  notepad_skill();
  rig.fake->capture = flat_capture(1280, 800, 90);
  ASSERT_TRUE(save_memory(*rig.context.memory, {"My photos are in D:\\Pics"}));
  // The sessions already belong to this brain, so its notes are kept.
  rig.sessions.brain = BrainChoice(BrainChoice::Kind::Claude);
  note_page(*rig.sessions.notes, "Mail", "https://mail.example.com/");
  rig.sessions.previous = PreviousTask{"sort my tabs", "it was stopped", {}, rig.fake->now, false};
  rig.context.way->guide = true;

  const std::string text = brain_text("type a list");
  // The skill block's own wording belongs to the skills; its guide text is
  // what must be there.
  const std::vector<std::string> starts = {
      "type a list\n\nBefore this request you were doing \"sort my tabs\"",
      "\n\n" + render_notes(*rig.sessions.notes).value_or("<no notes>"),
      "\n\nWhat the person asked you to remember about them.",
      "Save with Ctrl+S.",
      "\n\nGuide is on: you cannot act yourself.",
      "itself was not sent.",
  };
  std::size_t at = 0;
  for (const std::string& start : starts) {
    const std::size_t found = text.find(start, at);
    ASSERT_NE(found, std::string::npos) << "missing after byte " << at << ": " << start << "\n--- in:\n"
                                        << text;
    at = found + start.size();
  }
  EXPECT_TRUE(text.ends_with("look only when you need to see.")) << text;
  EXPECT_NE(text.find("\"My photos are in D:\\\\Pics\""), std::string::npos);
  EXPECT_EQ(rig.lines()[1], "note: Using what I know about Notepad.");
}

TEST_F(RequestText, EachWayGetsItsBlockAndOnlyWhatItMayUse) {
  notepad_skill();
  struct Case {
    const char* name;
    std::function<void(RequestRig&)> set;
    std::string_view block;  // empty: no way block
    bool skill;
  };
  const std::vector<Case> cases = {
      {"do it", [](RequestRig&) {}, {}, true},
      {"guide", [](RequestRig& r) { r.context.way->guide = true; }, guide_way_block, true},
      {"show only", [](RequestRig& r) { r.context.way->show = true; }, show_way_block, true},
      // Show only while Sorvel may only answer: it can only tell the steps.
      {"show only and answer only",
       [](RequestRig& r) {
         r.context.way->show = true;
         *r.context.answer_only = true;
       },
       tell_way_block, false},
      {"answer only", [](RequestRig& r) { *r.context.answer_only = true; }, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *rig.context.answer_only = false;
    parse_way(*rig.context.way, *rig.context.answer_only, "do");
    c.set(rig);
    const std::string text = brain_text("write hello");
    if (c.block.empty()) {
      EXPECT_EQ(text.find("is on:"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("\n\n" + std::string(c.block)), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("Save with Ctrl+S.") != std::string::npos, c.skill) << text;
  }
  // A turn that may not act is told so in its system prompt's place: it gets
  // no hands, and its text is the request alone.
  EXPECT_EQ(asks.back().hands, nullptr);
  EXPECT_EQ(asks.back().text, "write hello");
}

TEST_F(RequestText, ABackgroundTurnGetsItsBlockAndNoSkillOrLook) {
  HostEnv add_on("SORVEL_ADD_ON", "on");
  notepad_skill();
  rig.fake->capture = flat_capture(1280, 800, 90);
  const std::string text = brain_text("in the background open my mail");
  EXPECT_EQ(text, "open my mail\n\n" + std::string(background_way_block));
}

TEST_F(RequestText, APrivateOnlyMemoryAddsNothing) {
  ASSERT_TRUE(save_memory(*rig.context.memory, {"my password is hunter22"}));
  *rig.context.answer_only = true;
  EXPECT_EQ(brain_text("what is my name"), "what is my name");
}

}  // namespace
}  // namespace sorvel::testing

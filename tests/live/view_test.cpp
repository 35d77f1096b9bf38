#include "live/view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(RequestCaption, Table) {
  struct Row {
    const char* request;
    std::optional<std::string> caption;
  };
  const std::vector<Row> rows = {
      {"open notepad and write a short shopping list", "Writing a short shopping list"},
      {"please open notepad", "Opening notepad"},
      {"can you write me a poem", "Writing a poem"},
      {"go home", std::nullopt},
      {"go to youtube", "Going to youtube"},
      {"go", "Going"},
      {"what time is it", std::nullopt},
      {"check the", "Checking"},
      {"search for", "Searching"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Please OPEN Notepad", "Opening Notepad"},
      {"open chrome, search cheap flights to rome", "Searching cheap flights to rome"},
      {"start chrome then play some music", "Playing some music"},
      {"open the door", "Opening the door"},
      {"send the report to anna and then close it", "Sending the report to anna"},
      {"write one two three four five six seven", "Writing one two three four five"},
      {"find it quickly, please", "Finding it quickly"},
      {"fix the printer settings today", "Fixing the printer settings today"},
      {"summarize extraordinarily lengthy documentation thoroughly", "Summarizing extraordinarily lengthy"},
      {"translate me this", "Translating this"},
      {"hey sorvel, open mail", std::nullopt},
      {"open\tmail\nnow", "Opening mail now"},
      // At most 38 characters, counted as characters, not bytes.
      {"write abcdefghij abcdefghij abcdefgh", "Writing abcdefghij abcdefghij abcdefgh"},
      {"write abcdefghij abcdefghij abcdefghi", "Writing abcdefghij abcdefghij"},
      {"write abcdefghij abcdefghij \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "Writing abcdefghij abcdefghij \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    EXPECT_EQ(request_caption(row.request), row.caption);
  }
}

TEST(ShownTime, FourSecondsAndSixtyMillisecondsPerCharacterUpTo90) {
  EXPECT_EQ(shown_time(""), Duration(4s));
  EXPECT_EQ(shown_time("Done."), Duration(4300ms));
  EXPECT_EQ(shown_time(std::string(90, 'x')), Duration(9400ms));
  EXPECT_EQ(shown_time(std::string(500, 'x')), Duration(9400ms));
  EXPECT_EQ(shown_time("\u09A8\u09BE"), Duration(4120ms));  // characters, not bytes
}

class LiveLinkTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<SpeechLink> speech = std::make_shared<SpeechLink>();
  std::shared_ptr<SaidLog> said = std::make_shared<SaidLog>();
  LiveLink link{fake, view, speech, said};

  void heartbeat_at(Instant t) {
    view->with([&](LiveViewFields& f) { f.heartbeat = t; });
  }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const SaidLine& l : said->said_lines_since(0)) {
      EXPECT_EQ(l.kind, SaidLineKind::Note);
      out.push_back(l.text);
    }
    return out;
  }
};

TEST_F(LiveLinkTest, WindowAnswersOnlyAfterAFreshHeartbeat) {
  EXPECT_FALSE(link.window_answering());  // no frame drawn yet
  fake->now = Instant(5s);
  heartbeat_at(Instant(4001ms));
  EXPECT_TRUE(link.window_age());
  heartbeat_at(Instant(4s));
  EXPECT_FALSE(link.window_age());
  heartbeat_at(Instant(6s));  // a stamp later than now still counts
  EXPECT_TRUE(link.window_answering());
}

TEST_F(LiveLinkTest, AddStepKeepsAtMostTwenty) {
  heartbeat_at(Instant(0s));
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(link.add_step(StepLine{"step " + std::to_string(i), i, 0, 0, 0, StepLine::Shape::Box}));
  }
  view->with([&](LiveViewFields& f) { f.steps_until = Instant(1s); });
  EXPECT_FALSE(link.add_step(StepLine{"step 21"}));
  LiveViewFields v = view->snapshot();
  EXPECT_EQ(v.steps.size(), 20u);
  EXPECT_EQ(v.steps.back().text, "step 19");
  EXPECT_EQ(v.steps_until, Instant(1s));  // the dropped line changed nothing

  EXPECT_TRUE(link.add_step(std::nullopt));
  v = view->snapshot();
  EXPECT_TRUE(v.steps.empty());
  EXPECT_FALSE(v.steps_until);
}

TEST_F(LiveLinkTest, AddStepAnswersWhetherTheWindowSeesIt) {
  EXPECT_FALSE(link.add_step(StepLine{"one"}));
  EXPECT_EQ(view->snapshot().steps.size(), 1u);  // kept, though no window drew it
}

TEST_F(LiveLinkTest, StatusMarksGoToTheSaidLog) {
  link.show_status("\u2713 Saved the file");
  link.show_status("Saved the file");
  link.show_status("\u2717 Could not open it");
  EXPECT_EQ(notes(), (std::vector<std::string>{"\u2713 Saved the file", "\u2717 Could not open it"}));
  EXPECT_EQ(view->snapshot().shown_text, "\u2717 Could not open it");
}

TEST_F(LiveLinkTest, ShowTextEmptyClearsAndForgetsItsTime) {
  link.say_and_show("Hello");
  LiveViewFields v = view->snapshot();
  EXPECT_TRUE(v.shown_is_said);
  EXPECT_EQ(v.shown_until, Instant(0s) + shown_time("Hello"));
  link.show_text("");
  v = view->snapshot();
  EXPECT_FALSE(v.shown_text);
  EXPECT_FALSE(v.shown_until);
  EXPECT_FALSE(v.shown_is_said);
}

TEST_F(LiveLinkTest, DetailKeepsAnEmptyTextUntilCleared) {
  link.set_detail("");
  EXPECT_EQ(view->snapshot().detail, std::optional<std::string>(""));
  link.clear_view();
  EXPECT_FALSE(view->snapshot().detail);
}

TEST_F(LiveLinkTest, PointerPathOnOwnWindowsCountsLeftAndTopEdges) {
  view->with([](LiveViewFields& f) { f.own_window_rects = {ScreenRect{100, 200, 50, 40}}; });
  struct Row {
    PixelPoint p;
    bool inside;
  };
  for (const Row& row : {Row{{100, 200}, true}, Row{{149, 239}, true}, Row{{150, 220}, false},
                         Row{{120, 240}, false}, Row{{99, 220}, false}}) {
    SCOPED_TRACE(::testing::Message() << row.p.x << "," << row.p.y);
    EXPECT_EQ(link.show_pointer_path({{0, 0}, row.p}, std::nullopt), row.inside);
  }
  fake->now = Instant(3s);
  const TargetBox box{ScreenRect{1, 2, 3, 4}, 1};
  EXPECT_FALSE(link.show_pointer_path({{5, 5}}, box));
  EXPECT_EQ(view->snapshot().pointer_path, (PointerPath{{{5, 5}}, Instant(3s), box}));
}

TEST_F(LiveLinkTest, QuestionIsNotedAndDropsThePathUnlessKept) {
  heartbeat_at(Instant(0s));
  link.show_pointer_path({{1, 1}}, std::nullopt);
  EXPECT_TRUE(link.show_question(7, QuestionAsk{"Delete the file?", true, false}));
  LiveViewFields v = view->snapshot();
  EXPECT_TRUE(v.pointer_path);
  EXPECT_EQ(v.question, (ShownQuestion{"Delete the file?", Instant(0s), 7, true, false}));

  EXPECT_TRUE(link.show_question(8, QuestionAsk{"Send it?", false, true}));
  v = view->snapshot();
  EXPECT_FALSE(v.pointer_path);
  EXPECT_EQ(v.question->number, 8u);
  EXPECT_EQ(notes(), (std::vector<std::string>{"Look at Sorvel to confirm: Delete the file?",
                                               "Look at Sorvel to confirm: Send it?"}));
}

TEST_F(LiveLinkTest, EndReplyKeepsStepsAndCaptionAndTimesTheShownText) {
  link.show_request_caption("open notepad");
  link.add_step(StepLine{"one"});
  link.set_answer("A problem");
  link.set_detail("detail");
  link.set_guide_box(TargetBox{});
  link.show_text(std::string(100, 'y'));
  fake->now = Instant(1s);
  link.end_reply();
  const LiveViewFields v = view->snapshot();
  EXPECT_EQ(v.caption, "Opening notepad");
  EXPECT_EQ(v.steps.size(), 1u);
  EXPECT_FALSE(v.answer);
  EXPECT_FALSE(v.detail);
  EXPECT_FALSE(v.guide_box);
  EXPECT_EQ(v.shown_until, Instant(1s) + Duration(9400ms));
  EXPECT_EQ(v.steps_until, Instant(11s));
}

TEST_F(LiveLinkTest, ACaptionlessRequestRemovesTheOldCaption) {
  link.show_request_caption("write a letter");
  link.show_request_caption("what time is it");
  EXPECT_FALSE(view->snapshot().caption);
}

TEST_F(LiveLinkTest, SpeechGoesThroughTheQueueOnlyWhenThereIsOne) {
  link.say("Hello there. How are you?");  // no queue: shown only
  EXPECT_EQ(view->snapshot().shown_text, "Hello there. How are you?");

  auto queue = new_speech_queue(fake, nullptr);
  ASSERT_TRUE(speech->set(queue));
  EXPECT_FALSE(speech->set(new_speech_queue(fake, nullptr)));  // set once
  link.say("Hello there. How");
  {
    std::lock_guard g(queue->lock);
    EXPECT_EQ(queue->sentences, (std::deque<std::string>{"Hello there."}));
    EXPECT_EQ(queue->pending, " How");
  }
  link.end_reply();
  {
    std::lock_guard g(queue->lock);
    EXPECT_EQ(queue->sentences, (std::deque<std::string>{"Hello there.", "How"}));
  }
  link.clear_view();
  {
    std::lock_guard g(queue->lock);
    EXPECT_TRUE(queue->sentences.empty());
    EXPECT_EQ(queue->generation, 1u);
  }
  link.say_and_show("Bye.");
  std::lock_guard g(queue->lock);
  EXPECT_EQ(queue->generation, 2u);
  EXPECT_EQ(queue->sentences, (std::deque<std::string>{"Bye."}));
}

}  // namespace
}  // namespace sorvel::testing

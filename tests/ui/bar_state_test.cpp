#include "ui/bar_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/ui_fixture.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBarWindows;
using testing::UiFixture;

// A fixture whose clock starts at 100 s, with windows and a face at
// (1500, 800) on a 1920 × 1080 screen.
struct BarFixture : UiFixture {
  BarFixture() {
    platform->now = 100s;
    ui.face_x = 1500;
    ui.face_y = 800;
    ui.work = ScreenRect{0, 0, 1920, 1080};
    windows();
  }
  void control_is(const std::function<void(ControlFields&)>& set) {
    control->change([&](ControlChange& c) { set(c.fields); });
    // Seen already, so the frame takes it as the turn in hand.
    ui.seen_turn = control->snapshot().turn;
  }
  void view_is(const std::function<void(LiveViewFields&)>& set) { live.view()->with(set); }
  Mood mood() const { return ui.last_mood; }
  const BarPart* bar() const { return ui.painted_bar ? &ui.painted_bar->bar : nullptr; }
  std::string bar_text() const { return bar() ? bar()->text : "(no bar)"; }
};

TEST(UpdateBar, PicksTheMoodTheBarAndItsButtonsFromTheStateItReads) {
  struct Case {
    const char* name;
    std::function<void(ControlFields&)> control;
    std::function<void(LiveViewFields&)> view;
    bool job = false;
    Mood mood;
    std::optional<std::uint8_t> mode;  // none: no bar
    std::string text;
    bool resume = false;
  };
  const auto none = [](auto&) {};
  const Case cases[] = {
      {"idle", none, none, false, Mood::Idle, std::nullopt, ""},
      {"idle with a job", none, none, true, Mood::Idle, 1, "1 job running"},
      {"listening", [](ControlFields& f) { f.phase = ControlPhase::Listening; }, none, false, Mood::Listening,
       1, "Listening"},
      {"working while the light is on", [](ControlFields& f) { f.phase = ControlPhase::Working; },
       [](LiveViewFields& v) { v.voice_flag = true; }, false, Mood::Listening, 1, "Listening"},
      {"hands just acted",
       [](ControlFields& f) {
         f.phase = ControlPhase::Working;
         f.last_own_input_at = 99500ms;
       },
       none, false, Mood::Working, 1, "Working"},
      {"working with a caption",
       [](ControlFields& f) {
         f.phase = ControlPhase::Working;
         f.last_own_input_at = 99500ms;
       },
       [](LiveViewFields& v) { v.caption = "Opening Notepad"; }, false, Mood::Working, 1, "Opening Notepad"},
      {"thinking", [](ControlFields& f) { f.phase = ControlPhase::Working; }, none, false, Mood::Thinking, 1,
       "Thinking"},
      {"asking without a question", [](ControlFields& f) { f.phase = ControlPhase::Confirming; }, none, false,
       Mood::Asking, 1, "Shall I do this?"},
      {"typing", [](ControlFields& f) { f.phase = ControlPhase::Typing; }, none, false, Mood::Editing, 3, ""},
      {"a problem while ready", none, [](LiveViewFields& v) { v.answer = "Notepad did not open."; }, false,
       Mood::Error, 4, "Notepad did not open."},
      {"a problem while paused", [](ControlFields& f) { f.phase = ControlPhase::Paused; },
       [](LiveViewFields& v) { v.answer = "Notepad did not open."; }, false, Mood::Error, 4,
       "Notepad did not open.", true},
      {"paused", [](ControlFields& f) { f.phase = ControlPhase::Paused; }, none, false, Mood::Paused, 2,
       "Over to you", true},
      {"stopped", [](ControlFields& f) { f.phase = ControlPhase::Stopped; }, none, false, Mood::Stopped, 0,
       "Stopped"},
      {"just done", [](ControlFields& f) { f.turn_ended_at = 99s; }, none, false, Mood::Done, 1, "Done"},
      {"a shown text", none,
       [](LiveViewFields& v) {
         v.shown_text = "It is 12:00.";
         v.shown_until = 200s;
       },
       false, Mood::Idle, 6, "It is 12:00."},
      {"a said text while listening", [](ControlFields& f) { f.phase = ControlPhase::Listening; },
       [](LiveViewFields& v) {
         v.shown_text = "It is 12:00.";
         v.shown_is_said = true;
         v.voice_flag = true;
       },
       false, Mood::Listening, 6, "It is 12:00."},
      {"an unsaid text while the light is on", [](ControlFields& f) { f.phase = ControlPhase::Listening; },
       [](LiveViewFields& v) {
         v.shown_text = "It is 12:00.";
         v.voice_flag = true;
       },
       false, Mood::Listening, 1, "Listening"},
      {"a said text while asking", [](ControlFields& f) { f.phase = ControlPhase::Confirming; },
       [](LiveViewFields& v) {
         v.shown_text = "It is 12:00.";
         v.shown_is_said = true;
       },
       false, Mood::Asking, 1, "Shall I do this?"},
      {"background thinking",
       [](ControlFields& f) {
         f.phase = ControlPhase::Working;
         f.background = true;
       },
       none, false, Mood::Thinking, 1, "My Chrome window \u00B7 Thinking"},
      {"background with detail and caption",
       [](ControlFields& f) {
         f.phase = ControlPhase::Working;
         f.background = true;
       },
       [](LiveViewFields& v) {
         v.detail = "Gmail";
         v.caption = "Writing a mail";
       },
       false, Mood::Thinking, 1, "Gmail \u00B7 Writing a mail"},
  };
  for (const Case& c : cases) {
    BarFixture f;
    f.control_is(c.control);
    f.view_is(c.view);
    if (c.job) f.ui.job_running = [] { return true; };
    ASSERT_TRUE(update_bar(f.ui)) << c.name;
    EXPECT_EQ(f.mood(), c.mood) << c.name;
    ASSERT_EQ(f.bar() != nullptr, c.mode.has_value()) << c.name;
    if (!c.mode) continue;
    EXPECT_EQ(f.bar()->mode, *c.mode) << c.name;
    EXPECT_EQ(f.bar()->text, c.text) << c.name;
    EXPECT_EQ(f.bar()->with_resume, c.resume) << c.name;
  }
}

TEST(UpdateBar, StampsTheHeartbeatAndRemovesWhatIsDue) {
  BarFixture f;
  f.view_is([](LiveViewFields& v) {
    v.shown_text = "Hello";
    v.shown_until = 100s;
    v.steps.push_back(StepLine{"here", 10, 10, 20, 20, StepLine::Shape::Circle});
    v.steps_until = 100s;
  });
  ASSERT_TRUE(update_bar(f.ui));
  const LiveViewFields v = f.live.view()->snapshot();
  EXPECT_EQ(v.heartbeat, Instant(100s));
  EXPECT_FALSE(v.shown_text);
  EXPECT_TRUE(v.steps.empty());
  EXPECT_FALSE(v.steps_until);
  EXPECT_FALSE(f.bar());
  // Its own rectangle is the face's alone while no bar was painted.
  ASSERT_EQ(v.own_window_rects.size(), 1u);
  EXPECT_EQ(v.own_window_rects[0], (ScreenRect{1500, 800, 124, 120}));
}

TEST(UpdateBar, TheWorkingFaceThinksAgainSevenTenthsOfASecondAfterTheLastInput) {
  BarFixture f;
  f.control_is([](ControlFields& c) {
    c.phase = ControlPhase::Working;
    c.last_own_input_at = 100s;
    c.last_button_down_at = 100s;
  });
  f.platform->cursor = {400, 300};
  f.platform->now = 100300ms;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.mood(), Mood::Working);
  ASSERT_TRUE(f.ui.painted_orb);
  EXPECT_EQ(f.ui.painted_orb->kind, 4);
  EXPECT_EQ(f.ui.painted_orb->x, 400);
  EXPECT_TRUE(f.ui.painted_orb->pulse);
  EXPECT_FLOAT_EQ(f.ui.painted_orb->pulse_progress, 0.75f);
  EXPECT_TRUE(f.ui.fast_frames);

  f.platform->now = 100400ms;
  f.platform->cursor = {410, 300};
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_FALSE(f.ui.painted_orb->pulse);
  EXPECT_EQ(f.ui.painted_orb->trail.size(), 2u);
  // The trail keeps the samples of the last 0.12 s, relative to the pointer.
  f.platform->now = 100450ms;
  f.platform->cursor = {420, 300};
  ASSERT_TRUE(update_bar(f.ui));
  using Offset = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(f.ui.painted_orb->trail, (std::vector<Offset>{{-10, 0}, {0, 0}}));

  f.platform->now = 100699ms;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.mood(), Mood::Working);
  f.platform->now = 100700ms;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.mood(), Mood::Thinking);
  EXPECT_FALSE(f.ui.fast_frames);
  // The orb stays where the pointer was, thinking.
  ASSERT_TRUE(f.ui.painted_orb);
  EXPECT_EQ(f.ui.painted_orb->kind, 3);
  EXPECT_EQ(f.ui.painted_orb->x, 420);
}

TEST(UpdateBar, ADoneTurnFadesItsOrbOverTheLastSixTenthsThenGoesIdle) {
  BarFixture f;
  f.ui.orb_active = true;
  f.ui.orb_centre = {300, 200};
  f.control_is([](ControlFields& c) { c.turn_ended_at = 100s; });
  const std::pair<Duration, float> alphas[] = {{100s, 1.0f}, {100900ms, 1.0f}, {101200ms, 0.5f}};
  for (const auto& [at, alpha] : alphas) {
    f.platform->now = at;
    ASSERT_TRUE(update_bar(f.ui));
    EXPECT_EQ(f.mood(), Mood::Done);
    EXPECT_EQ(f.bar_text(), "Done");
    ASSERT_TRUE(f.ui.painted_orb);
    EXPECT_EQ(f.ui.painted_orb->kind, 8);
    EXPECT_NEAR(f.ui.painted_orb->alpha, alpha, 1e-4);
  }
  f.platform->now = 101500ms;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.mood(), Mood::Idle);
  EXPECT_FALSE(f.bar());
  EXPECT_FALSE(f.ui.painted_orb);
  EXPECT_FALSE(f.windows().at(BarWindow::OrbLayer).shown);
}

TEST(UpdateBar, AQuestionInTheBarCountsDownFromSixtyOverItsTime) {
  for (const bool background : {false, true}) {
    BarFixture f;
    f.control_is([&](ControlFields& c) {
      c.phase = ControlPhase::Confirming;
      c.background = background;
    });
    f.view_is([](LiveViewFields& v) { v.question = ShownQuestion{"Delete 3 files", 100s, 7, false, false}; });
    const Duration limit = background ? 30s : 10s;
    const std::pair<Duration, int> steps[] = {{0s, 60}, {limit / 2, 30}, {limit, 0}, {limit * 2, 0}};
    for (const auto& [after, countdown] : steps) {
      f.platform->now = 100s + after;
      ASSERT_TRUE(update_bar(f.ui));
      ASSERT_TRUE(f.bar()) << background;
      EXPECT_EQ(f.bar()->mode, 5);
      EXPECT_EQ(f.bar()->countdown, countdown) << background << " " << after.count();
      if (!background) EXPECT_EQ(f.bar()->text, "Delete 3 files?");
    }
  }
}

TEST(UpdateBar, AQuestionFirstPaintedInTheBarStartsItsConfirmationClock) {
  BarFixture f;
  f.control_is([](ControlFields& c) {
    c.phase = ControlPhase::Confirming;
    c.confirm_deadline = 200s;
    c.question_number = 7;
  });
  f.view_is([](LiveViewFields& v) { v.question = ShownQuestion{"Delete 3 files", 99s, 7, false, false}; });
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.control->snapshot().question_shown_at, Instant(100s));
  ASSERT_TRUE(f.ui.shown_question);
  EXPECT_EQ(f.ui.shown_question->first, 7u);
  // Later frames leave the first time alone.
  f.platform->now = 102s;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.control->snapshot().question_shown_at, Instant(100s));
}

TEST(UpdateBar, AVoiceNoteWaitsOutTheWorkAndShowsForFourSeconds) {
  BarFixture f;
  f.control_is([](ControlFields& c) { c.phase = ControlPhase::Working; });
  f.view_is([](LiveViewFields& v) { v.talk_key_note = "Another program is using the talk key."; });
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.bar_text(), "Thinking");
  EXPECT_FALSE(f.live.view()->snapshot().talk_key_note);  // taken once
  f.platform->now = 102s;
  f.control->change([](ControlChange& c) { c.fields.phase = ControlPhase::Ready; });
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.bar()->mode, 4);
  EXPECT_EQ(f.bar_text(), "Another program is using the talk key.");
  f.platform->now = 103999ms;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.bar_text(), "Another program is using the talk key.");
  f.platform->now = 104s;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_FALSE(f.bar());
}

TEST(UpdateBar, ANewWorkingTurnForgetsTheOrbTheNoticeAndTheProblem) {
  BarFixture f;
  f.ui.orb_active = true;
  f.ui.notice = BarNotice{"old", 200s};
  f.view_is([](LiveViewFields& v) { v.answer = "Old trouble."; });
  f.control->change([](ControlChange& c) {
    c.fields.phase = ControlPhase::Working;
    ++c.fields.turn;
  });
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_FALSE(f.ui.notice);
  EXPECT_FALSE(f.ui.orb_active);
  EXPECT_FALSE(f.live.view()->snapshot().answer);
  EXPECT_EQ(f.mood(), Mood::Thinking);
}

TEST(UpdateBar, ClickingTheCloseBoxEndsTheLoopWithoutDrawing) {
  BarFixture f;
  f.platform->cursor = {1505, 805};  // on the face: the close box shows
  ASSERT_TRUE(update_bar(f.ui));
  f.windows().reset_counts();
  f.platform->primary_clicks = {PrimaryClick{1505, 805, ClickSource::User, true},
                                PrimaryClick{1505, 805, ClickSource::User, false}};
  EXPECT_FALSE(update_bar(f.ui));
  EXPECT_EQ(f.windows().total_paints(), 0);
  EXPECT_EQ(f.control->snapshot().phase, ControlPhase::Stopped);
}

// An idle face repaints for its sway and its eyes all day, so a pass asks
// for the pointer once: the hover and the eyes both follow that one read.
TEST(UpdateBar, AnIdleOrListeningPassReadsThePointerOnceForHoverAndEyes) {
  const std::pair<ControlPhase, Mood> cases[] = {{ControlPhase::Ready, Mood::Idle},
                                                 {ControlPhase::Listening, Mood::Listening}};
  for (const auto& [phase, mood] : cases) {
    BarFixture f;
    f.control_is([phase](ControlFields& c) { c.phase = phase; });
    // Over the face, the eyes to the front; then off it, 240 right of its
    // centre, where they look 2 right.
    f.platform->cursor = {1500 + 62 + 40, 800 + 60};
    f.platform->cursor_reads = 0;
    ASSERT_TRUE(update_bar(f.ui));
    EXPECT_EQ(f.mood(), mood);
    EXPECT_EQ(f.platform->cursor_reads.load(), 1) << static_cast<int>(mood);
    EXPECT_TRUE(f.ui.hover_face);
    f.platform->cursor = {1500 + 62 + 240, 800 + 60};
    f.platform->now += 16ms;
    ASSERT_TRUE(update_bar(f.ui));
    EXPECT_EQ(f.platform->cursor_reads.load(), 2);
    EXPECT_FALSE(f.ui.hover_face);
    ASSERT_TRUE(f.ui.painted_face);
    EXPECT_EQ(f.ui.painted_face->motion.eye_x, 2);
  }
}

}  // namespace
}  // namespace sorvel

#include "ui/bar_input.h"

#include <gtest/gtest.h>

#include <chrono>

#include "settings.h"
#include "support/temp_folder.h"
#include "support/ui_fixture.h"
#include "ui/bar_state.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBarWindows;
using testing::TempFolder;
using testing::UiFixture;

BarEvent text(std::string t) {
  return BarEvent{BarEvent::Kind::Text, std::move(t)};
}
BarEvent key(BarEvent::Kind kind, bool hardware = true) {
  return BarEvent{kind, "", hardware};
}

TEST(TextBox, KeepsTypedTextAsOneLineOfAtMostTwoThousandCharacters) {
  struct Case {
    const char* name;
    std::string before;
    std::string typed;
    std::string after;
  };
  const Case cases[] = {
      {"line breaks and tabs", "", "one\ntwo\tthree", "one two three"},
      {"control characters", "a",
       "b\x01\x7F"
       "c\u0085\u009F"
       "d",
       "abcd"},
      {"an emoji", "", "\U0001F600", "\U0001F600"},
      {"past the limit", std::string(1990, 'x'), std::string(20, 'y'),
       std::string(1990, 'x') + std::string(10, 'y')},
      {"full already", std::string(1999, 'x') + "\u09AC", "z", std::string(1999, 'x') + "\u09AC"},
  };
  for (const Case& c : cases) {
    std::string box = c.before;
    append_typed_text(box, c.typed);
    EXPECT_EQ(box, c.after) << c.name;
  }
}

TEST(TextBox, BackspaceRemovesAWholeCluster) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"a family emoji", "hi \U0001F468\u200D\U0001F469\u200D\U0001F467", "hi "},
      {"combining marks", "cafe\u0301\u0323", "caf"},
      {"a Bengali conjunct", "\u0986\u0995\u09CD\u09B7", "\u0986"},
      {"a flag", "x\U0001F1E7\U0001F1E9", "x"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    std::string box = c.before;
    remove_last_cluster(box);
    EXPECT_EQ(box, c.after) << c.name;
  }
}

// A face at (1500, 800) on a 1920 × 1080 screen with its windows; the clock
// starts at 100 s.
struct InputFixture : UiFixture {
  TempFolder data{"bar-input"};
  InputFixture() {
    platform->now = 100s;
    platform->roaming_dir = data.path();
    ui.face_x = 1500;
    ui.face_y = 800;
    ui.work = ScreenRect{0, 0, 1920, 1080};
    ui.takes_requests = true;
    windows();
  }
  ControlPhase phase() { return control->snapshot().phase; }
  void click(std::int32_t x, std::int32_t y, ClickSource source = ClickSource::User) {
    platform->primary_clicks = {PrimaryClick{x, y, source, true}, PrimaryClick{x, y, source, false}};
    (void)update_bar(ui);
  }
  void type(std::vector<BarEvent> events) {
    windows().events.push_back(std::move(events));
    (void)update_bar(ui);
  }
  // The centre of the face circle.
  static constexpr std::int32_t face_cx = 1562, face_cy = 858;
};

TEST(TextBox, OpensOnAClickAndSendsWhatWasTypedOnAKeyboardEnter) {
  InputFixture f;
  f.click(f.face_cx, f.face_cy);
  EXPECT_TRUE(f.ui.text_box_open);
  EXPECT_TRUE(f.windows().has_focus);
  EXPECT_EQ(f.phase(), ControlPhase::Typing);
  ASSERT_TRUE(f.ui.painted_bar);
  EXPECT_EQ(f.ui.painted_bar->mode, 3);

  f.type({text("  open notepad  "), key(BarEvent::Kind::Enter, false)});
  EXPECT_TRUE(f.ui.text_box_open) << "another program's Enter sends nothing";
  EXPECT_EQ(f.ui.painted_bar->bar.second_text, "  open notepad  ");
  f.type({key(BarEvent::Kind::Enter), text("after")});
  EXPECT_FALSE(f.ui.text_box_open);
  EXPECT_EQ(f.ui.pending_text, "open notepad");
  EXPECT_EQ(f.ui.text_box_text, "");
  EXPECT_FALSE(f.windows().has_focus);
  EXPECT_EQ(f.phase(), ControlPhase::Ready);

  // Events for a closed box are dropped.
  f.ui.pending_text.reset();
  f.type({text("x"), key(BarEvent::Kind::Enter)});
  EXPECT_FALSE(f.ui.pending_text);
}

TEST(TextBox, EnterOnSpacesKeepsItOpenAndEscapeGivesThePhaseBack) {
  InputFixture f;
  f.control->change([](ControlChange& c) { c.fields.phase = ControlPhase::Paused; });
  f.click(f.face_cx, f.face_cy);
  ASSERT_TRUE(f.ui.text_box_open);
  f.type({text("   "), key(BarEvent::Kind::Enter)});
  EXPECT_TRUE(f.ui.text_box_open);
  f.type({key(BarEvent::Kind::Escape)});
  EXPECT_FALSE(f.ui.text_box_open);
  EXPECT_EQ(f.phase(), ControlPhase::Paused);
}

TEST(TextBox, WithoutRequestsOrKeyboardItSaysSo) {
  {
    InputFixture f;
    f.ui.takes_requests = false;
    f.click(f.face_cx, f.face_cy);
    f.type({text("hello"), key(BarEvent::Kind::Enter)});
    EXPECT_FALSE(f.ui.pending_text);
    ASSERT_TRUE(f.ui.painted_bar);
    EXPECT_EQ(f.ui.painted_bar->bar.text, only_a_test_note);
  }
  {
    InputFixture f;
    f.windows().focus_result = false;
    f.click(f.face_cx, f.face_cy);
    EXPECT_FALSE(f.ui.text_box_open);
    EXPECT_EQ(f.phase(), ControlPhase::Ready);
    ASSERT_TRUE(f.ui.painted_bar);
    EXPECT_EQ(f.ui.painted_bar->bar.text, keyboard_refused_note);
  }
}

TEST(FaceClicks, TwoClicksCloseTogetherToggleTheQuickPanel) {
  struct Case {
    Duration gap;
    bool open_after;
    bool panel;
  };
  const Case cases[] = {{300ms, false, true}, {500ms, true, false}};
  for (const Case& c : cases) {
    InputFixture f;
    f.click(f.face_cx, f.face_cy);
    ASSERT_TRUE(f.ui.text_box_open);
    f.platform->advance(c.gap);
    f.click(f.face_cx, f.face_cy);
    EXPECT_EQ(f.ui.text_box_open, c.open_after) << c.gap.count();
    EXPECT_EQ(f.ui.quick_asked, c.panel) << c.gap.count();
  }
}

TEST(FaceClicks, ProgramClicksAndDragsAreNoClicks) {
  InputFixture f;
  f.click(f.face_cx, f.face_cy, ClickSource::Program);
  EXPECT_FALSE(f.ui.text_box_open);

  f.platform->primary_clicks = {PrimaryClick{f.face_cx, f.face_cy, ClickSource::User, true}};
  f.platform->cursor = {f.face_cx, f.face_cy};
  ASSERT_TRUE(update_bar(f.ui));
  f.platform->cursor = {f.face_cx - 300, f.face_cy - 200};
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.ui.face_x, 1200);
  f.platform->primary_clicks = {PrimaryClick{f.face_cx - 300, f.face_cy - 200, ClickSource::User, false}};
  f.ui.monitor_checked_at = 100s;
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_FALSE(f.ui.text_box_open);
  EXPECT_EQ(read_setting(*f.platform, "place"), "1200 600");
  // The next frame checks the monitor again.
  EXPECT_FALSE(f.ui.monitor_checked_at);
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.ui.monitor_checked_at, Instant(100s));
}

// A question waiting in the bar (mode 5) with Confirm and Cancel.
struct QuestionFixture : InputFixture {
  QuestionFixture() {
    control->change([](ControlChange& c) {
      c.fields.phase = ControlPhase::Confirming;
      c.fields.confirm_deadline = 200s;
      c.fields.question_number = 7;
    });
    live.view()->with([](LiveViewFields& v) {
      v.question = ShownQuestion{"Delete 3 files", 100s, 7, false, false};
    });
    (void)update_bar(ui);
  }
  std::pair<std::int32_t, std::int32_t> centre_of(HitPart part) {
    for (const ButtonBox& b : ui.painted_bar->layout.buttons)
      if (b.part == part) return {b.x + b.width / 2, b.y + b.height / 2};
    ADD_FAILURE() << "no such button";
    return {0, 0};
  }
};

TEST(QuestionClicks, ConfirmCountsOnlyOnceTheQuestionWasShownLongEnough) {
  QuestionFixture f;
  ASSERT_EQ(f.ui.painted_bar->mode, 5);
  const auto [cx, cy] = f.centre_of(HitPart::ConfirmButton);
  f.platform->now = 100399ms;
  f.click(cx, cy);
  EXPECT_EQ(f.phase(), ControlPhase::Confirming);
  EXPECT_TRUE(f.live.view()->snapshot().question);
  f.platform->now = 100400ms;
  f.click(cx, cy);
  EXPECT_EQ(f.phase(), ControlPhase::Working);
  EXPECT_FALSE(f.live.view()->snapshot().question);
  ASSERT_TRUE(f.ui.confirmed_pill);
  EXPECT_EQ(f.ui.confirmed_pill->at, Instant(100400ms));
}

TEST(QuestionClicks, APressAndReleaseOnDifferentButtonsDoNothing) {
  QuestionFixture f;
  const auto confirm = f.centre_of(HitPart::ConfirmButton);
  const auto cancel = f.centre_of(HitPart::CancelButton);
  f.platform->now = 101s;
  f.platform->primary_clicks = {PrimaryClick{confirm.first, confirm.second, ClickSource::User, true},
                                PrimaryClick{cancel.first, cancel.second, ClickSource::User, false}};
  ASSERT_TRUE(update_bar(f.ui));
  EXPECT_EQ(f.phase(), ControlPhase::Confirming);
}

TEST(QuestionClicks, CancelWorksAtOnceButOnlyForTheQuestionShownAtThePress) {
  {
    QuestionFixture f;
    const auto [x, y] = f.centre_of(HitPart::CancelButton);
    f.click(x, y);
    EXPECT_EQ(f.phase(), ControlPhase::Paused);
  }
  {
    QuestionFixture f;
    const auto [x, y] = f.centre_of(HitPart::CancelButton);
    f.platform->primary_clicks = {PrimaryClick{x, y, ClickSource::User, true}};
    ASSERT_TRUE(update_bar(f.ui));
    // A newer question arrives before the release.
    f.control->change([](ControlChange& c) { c.fields.question_number = 8; });
    f.live.view()->with([](LiveViewFields& v) { v.question->number = 8; });
    f.platform->primary_clicks = {PrimaryClick{x, y, ClickSource::User, false}};
    ASSERT_TRUE(update_bar(f.ui));
    EXPECT_EQ(f.phase(), ControlPhase::Confirming);
  }
}

TEST(BarClicks, StopEndsTheTurnAndResumeGivesTheTurnBack) {
  InputFixture f;
  f.control->change([](ControlChange& c) { c.fields.phase = ControlPhase::Working; });
  f.live.view()->with([](LiveViewFields& v) { v.answer = "Trouble."; });
  (void)update_bar(f.ui);
  ASSERT_TRUE(f.ui.painted_bar);
  auto centre = [&](HitPart part) {
    for (const ButtonBox& b : f.ui.painted_bar->layout.buttons)
      if (b.part == part) return std::pair{b.x + b.width / 2, b.y + b.height / 2};
    return std::pair{-1, -1};
  };
  const auto stop = centre(HitPart::StopButton);
  f.click(stop.first, stop.second);
  EXPECT_EQ(f.phase(), ControlPhase::Stopped);
  ASSERT_EQ(f.ui.painted_bar->mode, 0);
  f.live.view()->with([](LiveViewFields& v) { v.answer = "Trouble."; });
  (void)update_bar(f.ui);
  ASSERT_TRUE(f.ui.painted_bar->bar.with_resume);
  const auto resume = centre(HitPart::ResumeButton);
  f.click(resume.first, resume.second);
  EXPECT_EQ(f.phase(), ControlPhase::Ready);
  EXPECT_FALSE(f.live.view()->snapshot().answer);
}

}  // namespace
}  // namespace sorvel

#include "hands/turn.h"

#include <gtest/gtest.h>

#include "app_run/records.h"
#include "brain/token.h"
#include "live/control_fixture.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

class HandsTurn_ : public ControlFixture {
 protected:
  std::shared_ptr<ControlState> shared{std::shared_ptr<ControlState>{}, &control};
  Hands hands{shared, link, 1024};

  void push_picture(std::uint64_t turn_pictures) {
    control.change([&](ControlChange& c) {
      for (std::uint64_t i = 0; i < turn_pictures; ++i) {
        PictureRecord r;
        r.number = ++c.fields.picture_counter;
        c.fields.pictures.push_back(r);
        if (c.fields.pictures.size() > 16) c.fields.pictures.pop_front();
      }
    });
  }
  void person_input_at(Instant at) {
    control.change([&](ControlChange& c) { c.fields.recent_input_stamp = at; });
  }
};

TEST_F(HandsTurn_, TheGateWaitsForThePersonToRestThenPasses) {
  struct Case {
    const char* what;
    std::optional<Duration> last_input;  // before the start
    bool key_held_until_release;
    Duration released_after;
    Duration waited;
  };
  const Case cases[] = {
      {"never typed", std::nullopt, false, 0ms, 0ms},
      {"typed 0.3 s ago", 300ms, false, 0ms, 0ms},
      {"typed 0.2 s ago", 200ms, false, 0ms, 100ms},
      {"a held Shift, let go after 0.5 s", std::nullopt, true, 500ms, 500ms},
      {"a key held for good", std::nullopt, true, 10s, 2500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->advance(10s);
    const std::uint64_t turn = start(WatchMode::KeysAndClicks);
    const Instant began = fake->now;
    if (c.last_input) person_input_at(began - *c.last_input);
    fake->key_down = c.key_held_until_release;
    fake->on_sleep = [&](Instant now) {
      if (now - began >= c.released_after) fake->key_down = false;
    };
    EXPECT_TRUE(check_mode_allows_hands(control, turn).has_value());
    fake->on_sleep = nullptr;
    EXPECT_EQ(fake->now - began, c.waited);
    EXPECT_EQ(state().watch_mode, WatchMode::KeysAndClicks);
    EXPECT_TRUE(state().recent_moves.empty());
    control.live_finish_turn(turn);
  }
}

TEST_F(HandsTurn_, TheGateKeepsTypingPersonWaitingNoLongerThanTwoAndAHalfSeconds) {
  const std::uint64_t turn = start();
  // The person types on: every wait sees a fresh key press.
  const Instant began = fake->now;
  person_input_at(began);
  fake->on_sleep = [&](Instant now) { person_input_at(now); };
  EXPECT_TRUE(check_mode_allows_hands(control, turn).has_value());
  fake->on_sleep = nullptr;
  EXPECT_EQ(fake->now - began, 2500ms);
}

TEST_F(HandsTurn_, TheGateRefusesWorkThatMayNotUseTheHands) {
  {
    auto turn = control.live_may_start(false, WatchMode::Any, true);
    ASSERT_TRUE(turn);
    EXPECT_EQ(check_mode_allows_hands(control, *turn).error(),
              HandsError{std::string(control_text::answer_only)});
  }
  {
    const std::uint64_t turn = start();
    control.live_mark_show_only(turn);
    EXPECT_EQ(check_mode_allows_hands(control, turn).error(),
              HandsError{std::string(control_text::show_only)});
  }
  {
    const std::uint64_t turn = start();
    control.live_mark_turn(turn);
    EXPECT_EQ(check_mode_allows_hands(control, turn).error(),
              HandsError{std::string(control_text::background)});
  }
  {
    const std::uint64_t turn = start();
    control.live_finish_turn(turn);
    EXPECT_TRUE(check_mode_allows_hands(control, turn).error().turn_over());
  }
}

TEST_F(HandsTurn_, ATurnAskedToHandBackEndsAtItsNextUseOfTheHands) {
  const std::uint64_t turn = start(WatchMode::Ignore);
  EXPECT_TRUE(claim_hands(control, turn).has_value());
  EXPECT_EQ(state().watch_mode, WatchMode::KeysAndClicks);
  control.change([](ControlChange& c) { c.fields.handback_requested = true; });
  EXPECT_TRUE(claim_hands(control, turn).error().turn_over());
  EXPECT_EQ(phase(), ControlPhase::Ready);
  EXPECT_TRUE(control.live_turn_superseded(turn));

  const std::uint64_t next = start();
  control.change([](ControlChange& c) { c.fields.handback_requested = true; });
  EXPECT_TRUE(check_mode_allows_hands(control, next).error().turn_over());
  EXPECT_TRUE(control.live_turn_superseded(next));
}

TEST_F(HandsTurn_, AShowOnlyTurnKeepsItsWatchModeWhenItClaimsTheHands) {
  const std::uint64_t turn = start();
  control.live_mark_show_only(turn);
  EXPECT_TRUE(claim_hands(control, turn).has_value());
  EXPECT_EQ(state().watch_mode, WatchMode::Ignore);
}

TEST_F(HandsTurn_, WaitsSleepInSlicesAndStopWhenTheTurnEnds) {
  const std::uint64_t turn = start();
  EXPECT_TRUE(wait_in_turn(control, turn, 20ms).has_value());
  EXPECT_EQ(fake->sleeps, (std::vector<Duration>{8ms, 8ms, 4ms}));
  fake->on_sleep = [&](Instant) { control.live_stop_all(); };
  EXPECT_TRUE(wait_in_turn(control, turn, 1s).error().turn_over());
  EXPECT_EQ(fake->sleeps.size(), 4u);
}

TEST_F(HandsTurn_, OnlyTheNewestSixteenPicturesOfTheTurnCanBeActedOn) {
  std::uint64_t turn = start();
  push_picture(17);
  EXPECT_EQ(check_picture_age(control, turn, 1).error(), HandsError{std::string(hands_text::too_old)});
  auto second = check_picture_age(control, turn, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 2u);
  EXPECT_TRUE(check_picture_age(control, turn, 17).has_value());
  control.live_finish_turn(turn);
  EXPECT_TRUE(check_picture_age(control, turn, 17).error().turn_over());
  turn = start();
  EXPECT_EQ(check_picture_age(control, turn, 17).error(), HandsError{std::string(hands_text::too_old)});
}

action::Click click_named(std::string name) {
  action::Click c;
  c.name = std::move(name);
  return c;
}

PictureRecord picture_with_front(std::string id, std::string title) {
  PictureRecord r;
  r.number = 1;
  r.front = WindowInfo{std::move(id), "notepad", std::move(title), {}, false};
  return r;
}

TEST_F(HandsTurn_, RecordedActionsAreWrittenAsActCallsInKeyOrder) {
  action::Click twice = click_named("OK");
  twice.button = MouseButton::Right;
  twice.times = 2;
  record_done_action(hands, twice, "Notepad", "1", std::nullopt);
  record_done_action(hands, action::Look{}, "Notepad", "1", std::nullopt);
  record_done_action(hands, action::Keys{"ctrl+s"}, "Notepad", "1", picture_with_front("2", "Save as"));
  record_done_action(hands, action::Wait{250}, "Other", "2", picture_with_front("2", "Save as"));
  record_done_action(hands, action::Open{OpenTarget{OpenTarget::Kind::Website, "https://example.org"}},
                     std::nullopt, "2", picture_with_front("30", "?!"));
  record_done_action(hands, action::Open{OpenTarget{OpenTarget::Kind::App, "Paint"}}, std::nullopt, "30",
                     picture_with_front("31", std::string(130, 'x')));
  auto learned = learned_actions(hands);
  ASSERT_TRUE(learned);
  EXPECT_EQ(learned->app, "notepad");
  std::vector<std::string> lines;
  for (const ordered_json& r : learned->actions) lines.push_back(r.dump());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"action":"click","button":"right","name":"OK","times":2})",
                       R"({"action":"keys","expect":"Save as","keys":"ctrl+s"})",
                       R"({"action":"wait","ms":250})",
                       R"({"action":"website","target":"https://example.org"})",
                       R"({"action":"app","expect":")" + std::string(120, 'x') + R"(","target":"Paint"})",
                   }));
}

TEST_F(HandsTurn_, ActionsThatCannotBeReplayedGiveTheRecordingUp) {
  action::Click shifted = click_named("Row");
  shifted.held = {Key{Key::Kind::Shift}};
  const Action breakers[] = {
      action::Scroll{{0.5f, 0.5f}, -3},
      shifted,
      action::Type{"hello"},
      action::Open{OpenTarget{OpenTarget::Kind::Entry, "Microsoft.Paint"}},
  };
  for (const Action& breaker : breakers) {
    SCOPED_TRACE(action_text(breaker));
    Hands fresh{shared, link, 1024};
    for (int i = 0; i < 29; ++i) record_done_action(fresh, click_named("OK"), "notepad", "1", std::nullopt);
    record_done_action(fresh, breaker, "notepad", "1", std::nullopt);
    record_done_action(fresh, click_named("OK"), "notepad", "1", std::nullopt);
    EXPECT_FALSE(learned_actions(fresh).has_value());
  }
}

TEST_F(HandsTurn_, ThirtyRecordsAreKeptAndTheThirtyFirstEndsTheRecording) {
  for (int i = 0; i < 30; ++i) record_done_action(hands, click_named("OK"), "notepad", "1", std::nullopt);
  ASSERT_TRUE(learned_actions(hands));
  EXPECT_EQ(learned_actions(hands)->actions.size(), 30u);
  record_done_action(hands, click_named("OK"), "notepad", "1", std::nullopt);
  EXPECT_FALSE(learned_actions(hands).has_value());
  // Without an app the recording cannot be replayed either.
  Hands appless{shared, link, 1024};
  record_done_action(appless, click_named("OK"), std::nullopt, "1", std::nullopt);
  EXPECT_FALSE(learned_actions(appless).has_value());
}

TEST_F(HandsTurn_, TheTurnLogReadersGiveWhatTheTurnDid) {
  EXPECT_FALSE(turn_mean_list_time(hands).has_value());
  hands.list_time = {30ms, 3};
  EXPECT_EQ(turn_mean_list_time(hands), 10ms);
  for (int i = 0; i < 31; ++i) add_done_step(hands, "Clicked " + std::to_string(i));
  EXPECT_EQ(turn_done_steps(hands).size(), 30u);
  note_first_action(hands, 5ms);
  note_first_action(hands, 9ms);
  EXPECT_EQ(turn_first_action_time(hands), 5ms);
  offer_job(hands, JobOffer{"sort the photos", std::nullopt});
  EXPECT_EQ(read_job_offer(hands), (JobOffer{"sort the photos", std::nullopt}));
  EXPECT_FALSE(refresh_page_for_turn(hands, 1).has_value());
}

TEST_F(HandsTurn_, TheDoorsBrainSlotHoldsTheRunningTurnsHands) {
  DoorState door(shared, link);
  const std::string token(32, 'a');
  door.brain_slot = BrainSessionSlot{token, std::nullopt};
  EXPECT_FALSE(read_brain_binding(door, token).has_value());
  auto h = std::make_shared<Hands>(shared, link, 1568);
  set_brain_slot(door, 7, h);
  auto slot = read_brain_binding(door, token);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->first, 7u);
  EXPECT_EQ(slot->second, h);
  clear_brain_slot(door);
  EXPECT_FALSE(read_brain_binding(door, token).has_value());
}

}  // namespace
}  // namespace sorvel::testing

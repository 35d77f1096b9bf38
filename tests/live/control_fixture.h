#pragma once
// One ControlState over the fake platform, with the small moves most tests
// of it need: start a turn, open a question as the confirmation does, feed
// the person's input as the hooks would.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "live.h"
#include "support/fake_platform.h"

namespace sorvel::testing {

inline Instant at_ms(std::int64_t ms) {
  return std::chrono::milliseconds(ms);
}

// Where a case begins, for the tables of cases.
enum class From { Ready, Listening, Working, Confirming, Paused, Stopped, Typing, Background };

class ControlRig {
 public:
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  std::shared_ptr<LiveView> view = std::make_shared<LiveView>();
  std::shared_ptr<SpeechLink> speech = std::make_shared<SpeechLink>();
  std::shared_ptr<SaidLog> said = std::make_shared<SaidLog>();
  std::shared_ptr<ControlEventQueue> queue = std::make_shared<ControlEventQueue>();
  LiveLink link{fake, view, speech, said};
  ControlState control{fake, link, queue, false};

  std::uint64_t start(WatchMode mode = WatchMode::Any) {
    auto turn = control.live_may_start(false, mode, false);
    EXPECT_TRUE(turn.has_value()) << turn.error();
    return turn.value_or(0);
  }

  // What the confirmation does under the lock when it asks: the question
  // waits until `wait` from now, drawn at once so the Tab gesture can open.
  std::uint64_t open_question(std::chrono::milliseconds wait = std::chrono::seconds(10), bool tab = true) {
    return control.change([&](ControlChange& c) {
      ControlFields& f = c.fields;
      f.question_number = ++f.question_counter;
      f.confirm_deadline = c.now + wait;
      f.question_shown_at = c.now;
      f.confirmed = false;
      f.tab_confirm_allowed = tab && !f.background;
      f.phase = ControlPhase::Confirming;
      return f.question_number;
    });
  }

  void queue_hand(InputEvent what, Instant at, HandSource from = HandSource::User) {
    live_send_event(*queue, ControlEvent{ControlEvent::Hand{from, what, at}});
  }
  void hand(InputEvent what, Instant at, HandSource from = HandSource::User) {
    queue_hand(what, at, from);
    control.live_refresh();
  }
  void click(ClickPress press, Instant at) {
    live_send_event(*queue, ControlEvent{ControlEvent::Click{HandSource::User, press, at}});
    control.live_refresh();
  }
  void browser(std::uint64_t turn, BrowserEvent e) {
    live_send_event(*queue, ControlEvent{ControlEvent::Browser{turn, e}});
    control.live_refresh();
  }

  // A question drawn at `shown` that waits until `deadline`.
  void ask_at(Instant shown, Instant deadline, bool tab = true) {
    control.change([&](ControlChange& c) {
      ControlFields& f = c.fields;
      f.question_number = ++f.question_counter;
      f.confirm_deadline = deadline;
      f.question_shown_at = shown;
      f.confirmed = false;
      f.tab_confirm_allowed = tab && !f.background;
      f.phase = ControlPhase::Confirming;
    });
  }

  void enter(ControlPhase phase) {
    control.change([&](ControlChange& c) {
      if (phase == ControlPhase::Typing) c.fields.phase_before_typing = c.fields.phase;
      if (phase == ControlPhase::Listening) c.fields.phase_before_listening = c.fields.phase;
      c.fields.phase = phase;
    });
  }

  void reach(From from) {
    switch (from) {
      case From::Ready:
        break;
      case From::Working:
        start();
        break;
      case From::Confirming:
        start();
        open_question();
        break;
      case From::Paused:
        start();
        hand(InputEvent::key(), at_ms(0));
        break;
      case From::Stopped:
        control.live_stop_all();
        break;
      case From::Typing:
        enter(ControlPhase::Typing);
        break;
      case From::Listening:
        enter(ControlPhase::Listening);
        break;
      case From::Background:
        control.live_mark_turn(start());
        break;
    }
  }

  ControlPhase phase() { return control.live_phase(); }
  ControlFields state() { return control.snapshot(); }
  std::optional<std::string> answer() const {
    return view->with([](const LiveViewFields& f) { return f.answer; });
  }
};

class ControlFixture : public ::testing::Test, public ControlRig {};

}  // namespace sorvel::testing

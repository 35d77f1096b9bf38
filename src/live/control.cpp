#include "live/control.h"

#include <algorithm>
#include <cstdlib>

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration move_memory = 300ms;
constexpr std::int64_t still_move = 6;  // pixels: a hand resting on the mouse
constexpr Duration tab_after_shown = 400ms;
constexpr Duration tab_after_key = 1s;

InputAction release_of(const HeldInput& held) {
  InputAction a;
  if (const Key* key = std::get_if<Key>(&held)) {
    a.kind = InputAction::Kind::ReleaseKey;
    a.key = *key;
  } else {
    a.kind = InputAction::Kind::ButtonUp;
    a.button = std::get<MouseButton>(held);
  }
  return a;
}

}  // namespace

std::string_view control_phase_text(ControlPhase phase) {
  switch (phase) {
    case ControlPhase::Ready:
      return "ready";
    case ControlPhase::Listening:
      return "listening";
    case ControlPhase::Working:
      return "working";
    case ControlPhase::Confirming:
      return "confirming";
    case ControlPhase::Paused:
      return "paused";
    case ControlPhase::Typing:
      return "typing";
    case ControlPhase::Stopped:
      return "stopped";
  }
  return "ready";
}

// --- ControlChange ------------------------------------------------------------

void ControlChange::release_held_inputs() {
  std::vector<HeldInput> kept;
  for (auto it = fields.held_inputs.rbegin(); it != fields.held_inputs.rend(); ++it) {
    if (!platform.send_input(release_of(*it))) kept.push_back(*it);
  }
  // Those Windows refused stay held, in their pressing order.
  std::reverse(kept.begin(), kept.end());
  fields.held_inputs = std::move(kept);
  fields.keys_stuck = !fields.held_inputs.empty();
}

void ControlChange::end_turn(ControlPhase phase) {
  ControlFields& f = fields;
  ++f.turn;
  f.handback_requested = false;
  f.course_fixed = false;
  f.confirm_deadline.reset();
  f.pictures.clear();
  f.repeat_summary.reset();
  f.input_allowed = false;
  f.recent_moves.clear();
  f.last_own_input_at.reset();
  f.last_button_down_at.reset();
  f.turn_ended_at.reset();
  f.show_only = false;
  f.background = false;
  f.guide_events.clear();
  f.phase = phase;
  if (phase == ControlPhase::Stopped) ++f.stop_count;
  release_held_inputs();
  if (!f.held_inputs.empty()) {
    // A key Sorvel cannot let go of leaves the person in charge.
    if (phase != ControlPhase::Stopped) f.phase = ControlPhase::Paused;
    notice.message = std::string(control_text::could_not_release);
  }
  notice.clear = true;
}

void ControlChange::confirm() {
  fields.confirmed = true;
  fields.phase = ControlPhase::Working;
  fields.recent_moves.clear();
}

TabGestureWindow ControlChange::tab_window() const {
  const ControlFields& f = fields;
  if (!f.confirm_deadline || f.phase != ControlPhase::Confirming || f.background || !f.tab_confirm_allowed ||
      f.confirmed || !f.question_shown_at) {
    return {};
  }
  Instant start = *f.question_shown_at + tab_after_shown;
  if (f.last_key_at) start = std::max(start, *f.last_key_at + tab_after_key);
  const Instant end = *f.confirm_deadline;
  if (!(start < end)) return {};
  return TabGestureWindow{start, end};
}

// --- ControlState -------------------------------------------------------------

ControlState::ControlState(PlatformPtr platform, LiveLink link, std::shared_ptr<ControlEventQueue> events,
                           bool skip_permission_check)
    : platform_(std::move(platform)),
      link_(std::move(link)),
      events_(events ? std::move(events) : std::make_shared<ControlEventQueue>()),
      skip_permission_check_(skip_permission_check) {}

void ControlState::housekeep(ControlChange& c) {
  ControlFields& f = fields_;
  if (f.phase == ControlPhase::Confirming && f.confirm_deadline && c.now >= *f.confirm_deadline) {
    c.end_turn(ControlPhase::Paused);
  }
  if (f.working_or_confirming() && !platform_->input_watch_alive()) {
    c.end_turn(ControlPhase::Stopped);
    c.notice.message = std::string(control_text::watcher_lost);
  }

  events_->drain(drained_);
  // A stable sort by rank, done as one pass per rank so nothing is allocated.
  for (int rank = 0; rank < control_event_ranks; ++rank) {
    for (const ControlEvent& e : drained_) {
      if (control_event_rank(e) == rank) apply(c, e);
    }
  }
  drained_.clear();

  if (f.keys_stuck) c.release_held_inputs();
}

void ControlState::apply(ControlChange& c, const ControlEvent& event) {
  ControlFields& f = fields_;
  using K = InputEvent::Kind;

  if (event.is_lost()) {
    c.end_turn(ControlPhase::Stopped);
    c.notice.message = std::string(control_text::fell_behind);
    return;
  }

  if (const auto* b = std::get_if<ControlEvent::Browser>(&event.value)) {
    if (!f.working_or_confirming() || !f.background || b->turn != f.turn) return;
    const char* message = nullptr;
    switch (b->event) {
      case BrowserEvent::Front:
        c.end_turn(ControlPhase::Paused);
        break;
      case BrowserEvent::Closed:
        c.end_turn(ControlPhase::Paused);
        message = control_text::chrome_closed.data();
        break;
      case BrowserEvent::Cancelled:
        c.end_turn(ControlPhase::Stopped);
        message = control_text::chrome_cancelled.data();
        break;
      case BrowserEvent::Lost:
        c.end_turn(ControlPhase::Stopped);
        message = control_text::addon_lost.data();
        break;
    }
    if (message && !c.notice.message) c.notice.message = message;
    return;
  }

  if (const auto* r = std::get_if<ControlEvent::Resume>(&event.value)) {
    if (r->from != ResumeSource::User) return;
    if ((f.phase == ControlPhase::Paused || f.phase == ControlPhase::Stopped) && !f.keys_stuck) {
      f.phase = ControlPhase::Ready;
    }
    return;
  }

  if (const auto* click = std::get_if<ControlEvent::Click>(&event.value)) {
    if (click->from != HandSource::User) return;
    const ClickPress& p = click->press;
    switch (p.kind) {
      case ClickPress::Kind::Stop:
        c.end_turn(ControlPhase::Stopped);
        break;
      case ClickPress::Kind::Cancel:
        if (f.question_waits() && f.question_number == p.question) c.end_turn(ControlPhase::Paused);
        break;
      case ClickPress::Kind::Confirm:
        if (!f.question_waits() || f.question_number != p.question) break;
        if (click->at >= *f.confirm_deadline) {
          c.end_turn(ControlPhase::Paused);
        } else if (f.phase == ControlPhase::Confirming) {
          c.confirm();
        }
        break;
    }
    return;
  }

  const auto& hand = std::get<ControlEvent::Hand>(event.value);
  if (hand.from != HandSource::User) return;
  const Instant at = hand.at;
  InputEvent what = hand.what;

  if (what.kind == K::EscDown || what.kind == K::Key || what.kind == K::Tab || what.kind == K::Press) {
    f.recent_input_stamp = at;
  }
  if (what.kind == K::Tab) {
    const TabGestureWindow w = c.tab_window();
    if (w.start && w.end && *w.start <= at && at < *w.end) {
      if (f.question_waits()) c.confirm();
      return;
    }
    what.kind = K::Key;
  }
  if (what.kind == K::EscDown || what.kind == K::Key) f.last_key_at = at;
  if (what.kind != K::Move && f.show_only && f.phase == ControlPhase::Working) {
    f.guide_events.push_back(GuideEvent{at, what});
    if (f.guide_events.size() > ControlFields::max_guide_events) f.guide_events.pop_front();
  }

  // The person's input that counts: it may pause the turn.
  auto activity = [&] {
    f.last_activity = at;
    if (f.background) {
      if (what.kind == K::EscDown && f.phase == ControlPhase::Confirming) c.end_turn(ControlPhase::Paused);
      return;
    }
    if (f.phase == ControlPhase::Working && f.watch_mode == WatchMode::Ignore) return;
    if (f.working_or_confirming() && !f.input_allowed) c.end_turn(ControlPhase::Paused);
  };

  switch (what.kind) {
    case K::EscDown: {
      if (f.esc_is_down) return;  // key repeat
      f.esc_is_down = true;
      if (f.last_esc_down) {
        const Duration gap = at > *f.last_esc_down ? at - *f.last_esc_down : Duration(0);
        if (gap <= double_esc_gap) {
          f.last_esc_down.reset();
          f.last_activity = at;
          c.end_turn(ControlPhase::Stopped);
          return;
        }
      }
      f.last_esc_down = at;
      activity();
      return;
    }
    case K::EscUp:
      f.esc_is_down = false;
      return;
    case K::Key:
    case K::Tab:
    case K::Scroll:
      activity();
      return;
    case K::Press:
      if (what.on_sorvel) return;
      f.last_activity = at;
      if (f.background) return;
      activity();
      return;
    case K::Move: {
      f.recent_moves.push_back(RecentMove{at, what.dx, what.dy});
      while (!f.recent_moves.empty() && at > f.recent_moves.front().at &&
             at - f.recent_moves.front().at > move_memory) {
        f.recent_moves.pop_front();
      }
      const std::int64_t sx = f.recent_moves.sum_x();
      const std::int64_t sy = f.recent_moves.sum_y();
      // Compared piecewise so sums of any size cannot overflow the square.
      const bool far = std::abs(sx) > still_move || std::abs(sy) > still_move ||
                       sx * sx + sy * sy > still_move * still_move;
      if (!far) return;
      if (f.phase == ControlPhase::Confirming ||
          (f.phase == ControlPhase::Working && f.watch_mode != WatchMode::Any)) {
        f.last_activity = at;
        return;
      }
      activity();
      return;
    }
  }
}

void ControlState::publish(ControlChange& c) const {
  const TabGestureWindow w = c.tab_window();
  if (w == c.fields.published_tab_window) return;
  c.fields.published_tab_window = w;
  platform_->set_tab_gesture_window(w);
}

void ControlState::deliver(const ControlNotice& notice) const {
  if (notice.end_reply) {
    link_.end_reply();
  } else if (notice.clear) {
    link_.clear_view();
  }
  if (notice.message) link_.set_answer(*notice.message);
}

Result<std::uint64_t> ControlState::live_may_start(bool refuse_when_busy, WatchMode watch_mode,
                                                   bool answer_only) {
  return change([&](ControlChange& c) -> Result<std::uint64_t> {
    ControlFields& f = c.fields;
    if (!answer_only && !skip_permission_check_) {
      const Capabilities caps = platform_->capabilities();
      if (!caps.can_see || !caps.can_control || !caps.can_act)
        return fail(std::string(control_text::cannot_control));
    }
    if (!platform_->input_watch_alive()) return fail(std::string(control_text::cannot_see_input));
    if (f.keys_stuck) return fail(std::string(control_text::still_stuck));
    switch (f.phase) {
      case ControlPhase::Listening:
        if (refuse_when_busy) return fail(std::string(control_text::user_talking));
        break;
      case ControlPhase::Working:
      case ControlPhase::Confirming:
        if (refuse_when_busy) return fail(std::string(control_text::already_working));
        c.end_turn(ControlPhase::Ready);
        // Taking over let go of the running turn's keys; one that stayed down
        // must not be carried into the new turn.
        if (f.keys_stuck) return fail(std::string(control_text::still_stuck));
        break;
      case ControlPhase::Paused:
      case ControlPhase::Stopped:
        if (refuse_when_busy) return fail(std::string(control_text::only_user_restarts));
        break;
      case ControlPhase::Typing:
        if (refuse_when_busy) return fail(std::string(control_text::user_typing));
        break;
      case ControlPhase::Ready:
        break;
    }
    f.last_own_input_at.reset();
    f.last_button_down_at.reset();
    f.turn_ended_at.reset();
    ++f.turn;
    f.phase = ControlPhase::Working;
    // A question of an earlier turn never waits into a new one.
    f.confirm_deadline.reset();
    f.pictures.clear();
    f.repeat_summary.reset();
    f.recent_moves.clear();
    f.guide_events.clear();
    f.input_allowed = false;
    f.watch_mode = watch_mode;
    f.answer_only = answer_only;
    f.show_only = false;
    f.background = false;
    f.course_fixed = false;
    c.notice.clear = true;
    return f.turn;
  });
}

Result<TurnOutcome> ControlState::live_check_way(std::uint64_t turn, const InputAction& action) {
  return change([&](ControlChange& c) -> Result<TurnOutcome> {
    ControlFields& f = c.fields;
    if (turn != f.turn || f.phase != ControlPhase::Working) return TurnOutcome::TurnOver;
    if (f.answer_only) return fail(std::string(control_text::answer_only));
    if (f.show_only) return fail(std::string(control_text::show_only));
    if (f.background) return fail(std::string(control_text::background));
    if (!platform_->send_input(action)) {
      c.end_turn(ControlPhase::Ready);
      c.notice.message = std::string(control_text::input_refused);
      return fail(std::string(control_text::input_refused));
    }
    const Instant now = platform_->clock_now();
    f.last_own_input_at = now;
    switch (action.kind) {
      case InputAction::Kind::PressKey:
        f.held_inputs.emplace_back(action.key);
        break;
      case InputAction::Kind::ReleaseKey:
        std::erase(f.held_inputs, HeldInput(action.key));
        break;
      case InputAction::Kind::ButtonDown:
        f.last_button_down_at = now;
        f.button_down_point = platform_->cursor_position();
        f.held_inputs.emplace_back(action.button);
        break;
      case InputAction::Kind::ButtonUp:
        std::erase(f.held_inputs, HeldInput(action.button));
        break;
      case InputAction::Kind::TypeChar:
      case InputAction::Kind::MoveTo:
      case InputAction::Kind::Wheel:
        break;
    }
    return TurnOutcome::Done;
  });
}

bool ControlState::live_finish_turn(std::uint64_t turn, std::string_view told) {
  return change([&](ControlChange& c) {
    if (turn != c.fields.turn || !c.fields.working_or_confirming()) return false;
    c.end_turn(ControlPhase::Ready);
    if (!told.empty()) c.fields.end_words = TurnEndWords{turn, std::string(told)};
    return true;
  });
}

void ControlState::live_finish_turn_and_say(std::uint64_t turn, std::string_view text) {
  if (live_finish_turn(turn, text)) link_.set_answer(text);
}

std::optional<std::string> ControlState::live_end_words(std::uint64_t turn) {
  return change([&](ControlChange& c) -> std::optional<std::string> {
    if (!c.fields.end_words || c.fields.end_words->turn != turn) return std::nullopt;
    return c.fields.end_words->text;
  });
}

void ControlState::live_finish_turn_timed(std::uint64_t turn) {
  change([&](ControlChange& c) {
    if (turn != c.fields.turn || !c.fields.working_or_confirming()) return;
    c.end_turn(ControlPhase::Ready);
    c.fields.turn_ended_at = c.now;
    c.notice.end_reply = true;
  });
}

void ControlState::live_stop_all() {
  change([](ControlChange& c) { c.end_turn(ControlPhase::Stopped); });
}

void ControlState::live_end_typing(bool to_ready) {
  change([&](ControlChange& c) {
    ControlFields& f = c.fields;
    if (f.phase != ControlPhase::Typing) return;
    f.phase = to_ready && !f.keys_stuck ? ControlPhase::Ready : f.phase_before_typing;
  });
}

TurnOutcome ControlState::live_mark_show_only(std::uint64_t turn) {
  return change([&](ControlChange& c) {
    ControlFields& f = c.fields;
    if (turn != f.turn || f.phase != ControlPhase::Working) return TurnOutcome::TurnOver;
    f.show_only = true;
    f.course_fixed = true;
    f.watch_mode = WatchMode::Ignore;
    f.guide_events.clear();
    return TurnOutcome::Done;
  });
}

TurnOutcome ControlState::live_mark_turn(std::uint64_t turn) {
  return change([&](ControlChange& c) {
    ControlFields& f = c.fields;
    if (turn != f.turn || f.phase != ControlPhase::Working) return TurnOutcome::TurnOver;
    f.background = true;
    f.course_fixed = true;
    f.watch_mode = WatchMode::Ignore;
    return TurnOutcome::Done;
  });
}

bool ControlState::live_turn_superseded(std::uint64_t turn) {
  return change([&](ControlChange& c) { return c.fields.superseded_turn == turn; });
}

bool ControlState::live_turn_over(std::uint64_t turn) {
  return change([&](ControlChange& c) { return turn != c.fields.turn || !c.fields.working_or_confirming(); });
}

void ControlState::live_cancel_confirm() {
  change([](ControlChange& c) {
    c.fields.confirm_deadline.reset();
    if (c.fields.phase == ControlPhase::Confirming) c.fields.phase = ControlPhase::Working;
  });
}

ControlPhase ControlState::live_phase() {
  return change([](ControlChange& c) { return c.fields.phase; });
}

std::uint64_t ControlState::live_stop_count() {
  return change([](ControlChange& c) { return c.fields.stop_count; });
}

void ControlState::live_refresh() {
  change([](ControlChange&) {});
}

void ControlState::live_user_answer(ClickPress press) {
  events_->send(ControlEvent{ControlEvent::Click{HandSource::User, press, platform_->clock_now()}});
  live_refresh();
}

void ControlState::live_resume() {
  events_->send(ControlEvent{ControlEvent::Resume{ResumeSource::User}});
  live_refresh();
}

void ControlState::live_send_event(const ControlEvent& event) {
  events_->send(event);
}

bool ControlState::live_take_listening() {
  return change([](ControlChange& c) {
    ControlFields& f = c.fields;
    const bool may =
        f.phase == ControlPhase::Ready || f.phase == ControlPhase::Paused || f.phase == ControlPhase::Stopped;
    if (may && !f.keys_stuck) {
      f.phase_before_listening = f.phase;
      f.phase = ControlPhase::Listening;
      f.turn_ended_at.reset();
    }
    return f.phase == ControlPhase::Listening;
  });
}

bool ControlState::live_give_listening() {
  return change([](ControlChange& c) {
    ControlFields& f = c.fields;
    if (f.phase == ControlPhase::Listening) f.phase = f.phase_before_listening;
    return f.phase == ControlPhase::Listening;
  });
}

void ControlState::live_redirect() {
  change([](ControlChange& c) {
    ControlFields& f = c.fields;
    if (f.phase == ControlPhase::Working && !f.course_fixed) {
      f.handback_requested = true;
      return;
    }
    if (!f.working_or_confirming()) return;
    // A key that could not be let go leaves the turn paused instead.
    c.end_turn(ControlPhase::Ready);
  });
}

ControlFields ControlState::snapshot() {
  return change([](ControlChange& c) { return c.fields; });
}

bool ControlState::wait_for_work(const std::atomic<bool>& stop, Duration recheck) {
  // Every phase change goes through change(), which wakes this wait once the
  // phase is working or confirming; the fields are read without housekeeping,
  // so a turn that housekeeping would end still counts as work here and the
  // caller's own look finds it over.
  std::unique_lock g(lock_);
  while (!fields_.working_or_confirming()) {
    if (stop.load()) return false;
    work_began_.wait_for(g, recheck);
  }
  return true;
}

void ControlState::wake_waiters() {
  // Under the lock, so a waiter that has just found the flag off is already
  // waiting when the wake comes.
  std::lock_guard g(lock_);
  work_began_.notify_all();
}

}  // namespace sorvel

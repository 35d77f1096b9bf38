#include "system/input_watch.h"

#include "system/input.h"

namespace sorvel {

OwnInputMark::Ticket OwnInputMark::note(Instant now) {
  std::lock_guard g(lock_);
  if (!since_) {
    since_ = now;
    ++mark_;
    pending_ = 0;
  }
  ++pending_;
  return Ticket{mark_};
}

void OwnInputMark::withdraw(Ticket ticket) {
  std::lock_guard g(lock_);
  if (!since_ || ticket.mark != mark_ || pending_ == 0) return;
  if (--pending_ == 0) since_.reset();
}

void OwnInputMark::seen() {
  std::lock_guard g(lock_);
  since_.reset();
  pending_ = 0;
}

bool OwnInputMark::overdue(Instant now) const {
  std::lock_guard g(lock_);
  return since_ && now - *since_ >= grace;
}

void RestingPoint::set(std::int32_t x, std::int32_t y) {
  std::lock_guard g(lock_);
  at_ = std::pair{x, y};
}

bool RestingPoint::rest_at(std::int32_t x, std::int32_t y) {
  std::lock_guard g(lock_);
  const bool still = at_ == std::pair{x, y};
  at_ = std::pair{x, y};
  return still;
}

void PrimaryClickList::keep(const PrimaryClick& click) {
  std::lock_guard g(lock_);
  if (clicks_.size() < limit) clicks_.push_back(click);
}

std::vector<PrimaryClick> PrimaryClickList::take() {
  std::vector<PrimaryClick> out;
  std::lock_guard g(lock_);
  out.swap(clicks_);
  return out;
}

bool hook_record_fell_behind(std::uint32_t now, std::uint32_t record_time) {
  // Unsigned subtraction wraps, so a counter that rolled over past zero still
  // gives the true age; ages with the top bit set are stamps ahead of `now`.
  const std::uint32_t age = now - record_time;
  return age >= 1001 && age < 0x80000000u;
}

void TabGesture::set_window(const TabGestureWindow& window) {
  std::lock_guard g(lock_);
  window_ = window;
}

TabGestureWindow TabGesture::window() const {
  std::lock_guard g(lock_);
  return window_;
}

TabGesture::Verdict TabGesture::on_tab(HookKeyMessage message, bool injected, bool alt_down,
                                       const HookSystem& system) {
  if (injected || message == HookKeyMessage::Other) return Verdict::PassOn;
  std::lock_guard g(lock_);
  const Instant now = system.clock_now();
  if (message == HookKeyMessage::Up) {
    const bool after_gesture = last_gesture_.has_value();
    last_gesture_.reset();
    return after_gesture ? Verdict::Swallow : Verdict::PassOn;
  }
  // Key repeats of a held Tab after a gesture must not reach the window either.
  if (last_gesture_ && (now < *last_gesture_ || now - *last_gesture_ < repeat_gap)) {
    last_gesture_ = now;
    return Verdict::Swallow;
  }
  last_gesture_.reset();
  if (window_.start && window_.end && *window_.start <= now && now < *window_.end && !alt_down &&
      !system.any_key_down()) {
    window_.start.reset();  // one window confirms once
    last_gesture_ = now;
    return Verdict::Gesture;
  }
  return Verdict::PassOn;
}

bool InputWatchState::set_queue(std::shared_ptr<ControlEventQueue> queue) {
  if (!queue) return false;
  std::lock_guard g(lock_);
  if (owner_) return false;
  owner_ = std::move(queue);
  queue_.store(owner_.get(), std::memory_order_release);
  return true;
}

namespace {

void queue_hand(InputWatchState& state, const HookSystem& system, const InputEvent& event, bool injected,
                std::uint32_t time) {
  ControlEventQueue* queue = state.queue();
  if (!queue) return;
  const HandSource from = injected ? HandSource::Program : HandSource::User;
  if (!injected && hook_record_fell_behind(system.tick_count(), time)) {
    live_send_event(*queue, ControlEvent{ControlEvent::Lost{}});
  }
  live_send_event(*queue, ControlEvent{ControlEvent::Hand{from, event, system.clock_now()}});
}

}  // namespace

void on_mouse_record(const MouseHookRecord& r, InputWatchState& state, const HookSystem& system) {
  using M = MouseHookRecord::Message;
  using B = MouseHookRecord::Button;
  if (r.extra == own_input_marker) {
    state.own_input.seen();
    return;
  }
  const bool button = r.message == M::ButtonDown || r.message == M::ButtonUp;
  const bool press = r.message == M::ButtonDown;
  // Only presses need the window under the point, a walk through the window tree.
  const bool on_sorvel = press && system.on_sorvel_at(r.x, r.y);
  if (button) {
    const B primary = system.buttons_swapped() ? B::Right : B::Left;
    if (r.button == primary && (!press || on_sorvel)) {
      state.clicks.keep(PrimaryClick{r.x, r.y, r.injected ? ClickSource::Program : ClickSource::User, press});
    }
  }
  std::optional<InputEvent> event;
  switch (r.message) {
    case M::ButtonDown:
      event = InputEvent::press(on_sorvel, r.x, r.y);
      break;
    case M::Wheel:
      event = InputEvent::scroll();
      break;
    case M::Move: {
      if (!r.injected && state.resting.rest_at(r.x, r.y)) return;
      const auto [cx, cy] = system.cursor();
      event = InputEvent::move(r.x - cx, r.y - cy);
      break;
    }
    case M::ButtonUp:
    case M::Other:
      break;
  }
  if (event) queue_hand(state, system, *event, r.injected, r.time);
}

bool on_key_record(const KeyHookRecord& r, InputWatchState& state, const HookSystem& system) {
  constexpr std::uint32_t vk_tab = 9, vk_esc = 27;
  if (r.extra == own_input_marker) {
    state.own_input.seen();
    return false;
  }
  if (r.virtual_key == vk_tab) {
    switch (state.tab.on_tab(r.message, r.injected, r.alt_down, system)) {
      case TabGesture::Verdict::Gesture:
        queue_hand(state, system, InputEvent::tab(), false, r.time);
        return true;
      case TabGesture::Verdict::Swallow:
        return true;
      case TabGesture::Verdict::PassOn:
        break;
    }
  }
  std::optional<InputEvent> event;
  if (r.message == HookKeyMessage::Down)
    event = r.virtual_key == vk_esc ? InputEvent::esc_down() : InputEvent::key();
  if (r.message == HookKeyMessage::Up && r.virtual_key == vk_esc) event = InputEvent::esc_up();
  if (event) queue_hand(state, system, *event, r.injected, r.time);
  return false;
}

}  // namespace sorvel

#pragma once
// What reaches the ControlState from outside its own operations: the person's
// input seen by the hooks, answers clicked on the bar or the page, a resume,
// news from the Chrome add-on, and the marker that the queue overflowed.
// Producers only append to the ControlEventQueue; the ControlState drains it
// at the start of every change, so a hook never waits for the state lock.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// One piece of the person's input as the hooks report it. Key releases other
// than Esc and button releases are not reported.
struct InputEvent {
  enum class Kind : std::uint8_t { EscDown, EscUp, Key, Tab, Press, Scroll, Move };
  Kind kind = Kind::Key;
  bool on_sorvel = false;  // Press: the click fell on one of Sorvel's own windows
  std::int32_t dx = 0;     // Move: relative to the pointer at the time of the hook call
  std::int32_t dy = 0;
  // Press: where the button went down, in physical screen pixels, so the
  // guide can tell whether the person clicked the shown target.
  std::int32_t x = 0;
  std::int32_t y = 0;

  static constexpr InputEvent esc_down() { return {Kind::EscDown}; }
  static constexpr InputEvent esc_up() { return {Kind::EscUp}; }
  static constexpr InputEvent key() { return {Kind::Key}; }
  static constexpr InputEvent tab() { return {Kind::Tab}; }
  static constexpr InputEvent press(bool on_sorvel, std::int32_t x = 0, std::int32_t y = 0) {
    return {Kind::Press, on_sorvel, 0, 0, x, y};
  }
  static constexpr InputEvent scroll() { return {Kind::Scroll}; }
  static constexpr InputEvent move(std::int32_t dx, std::int32_t dy) { return {Kind::Move, false, dx, dy}; }
  bool operator==(const InputEvent&) const = default;
};

// Who made the input: real input, Sorvel's own (never reported), or input
// another program injected.
enum class HandSource : std::uint8_t { User = 0, Sorvel = 1, Program = 2 };

// The person's answer on the bar or the page.
struct ClickPress {
  enum class Kind : std::uint8_t { Confirm, Cancel, Stop };
  Kind kind = Kind::Stop;
  std::uint64_t question = 0;  // Confirm and Cancel

  static constexpr ClickPress confirm(std::uint64_t q) { return {Kind::Confirm, q}; }
  static constexpr ClickPress cancel(std::uint64_t q) { return {Kind::Cancel, q}; }
  static constexpr ClickPress stop() { return {Kind::Stop, 0}; }
  bool operator==(const ClickPress&) const = default;
};

// What the add-on reports about the Chrome window of a background turn.
enum class BrowserEvent : std::uint8_t { Front = 0, Closed = 1, Cancelled = 2, Lost = 3 };

enum class ResumeSource : std::uint8_t { User = 0, Model = 1, Tool = 2 };

struct ControlEvent {
  struct Browser {
    std::uint64_t turn = 0;
    BrowserEvent event = BrowserEvent::Front;
    bool operator==(const Browser&) const = default;
  };
  struct Hand {
    HandSource from = HandSource::User;
    InputEvent what;
    Instant at{0};
    bool operator==(const Hand&) const = default;
  };
  struct Click {
    HandSource from = HandSource::User;
    ClickPress press;
    Instant at{0};
    bool operator==(const Click&) const = default;
  };
  // The fell-behind marker.
  struct Lost {
    bool operator==(const Lost&) const = default;
  };
  struct Resume {
    ResumeSource from = ResumeSource::User;
    bool operator==(const Resume&) const = default;
  };

  // In this order; the index is the variant's number.
  std::variant<Browser, Hand, Click, Lost, Resume> value;

  bool operator==(const ControlEvent&) const = default;
  bool is_lost() const { return std::holds_alternative<Lost>(value); }
};

// The order in which housekeeping applies one drained batch: the marker first,
// then input and browser news together in arrival order, then answers, then
// resumes.
constexpr int control_event_rank(const ControlEvent& e) {
  constexpr int ranks[] = {1, 1, 2, 0, 3};
  return ranks[e.value.index()];
}
inline constexpr int control_event_ranks = 4;

// The shared list of waiting events with its own lock. At most `capacity`
// wait; then one Lost marker more and nothing else until it is drained.
class ControlEventQueue {
 public:
  static constexpr std::size_t capacity = 10000;

  ControlEventQueue() { events_.reserve(256); }

  // One lock and one append: cheap enough for a low-level hook procedure.
  void send(const ControlEvent& event) {
    std::lock_guard g(lock_);
    if (events_.size() >= capacity) {
      if (!events_.back().is_lost()) events_.push_back(ControlEvent{ControlEvent::Lost{}});
      return;
    }
    events_.push_back(event);
  }

  // Swaps every waiting event into `out` (which is emptied first, keeping its
  // room), so the queue goes on with out's old storage and neither side
  // allocates in the steady state.
  void drain(std::vector<ControlEvent>& out) {
    out.clear();
    std::lock_guard g(lock_);
    events_.swap(out);
  }

  std::size_t waiting() const {
    std::lock_guard g(lock_);
    return events_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<ControlEvent> events_;
};

// Queues an event without touching the state lock; safe from a hook procedure.
inline void live_send_event(ControlEventQueue& queue, const ControlEvent& event) {
  queue.send(event);
}

// Debug texts with the variant and field names, for the watch command and logs.
std::string hand_source_text(HandSource source);
std::string input_event_text(const InputEvent& event);
std::string control_event_text(const ControlEvent& event);

}  // namespace sorvel

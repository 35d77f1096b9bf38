#pragma once
// What the low-level hooks decide about each mouse and keyboard record: drop
// Sorvel's own input (and note that the hooks still see it) and reports of a
// pointer that did not move, keep primary clicks for the bar, recognise the
// Tab gesture that confirms a question, and queue the person's and other
// programs' input as control events. The Windows hook procedures only
// translate their records into the forms below, so all of this is checked on
// any machine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "live/events.h"
#include "system/platform.h"

namespace sorvel {

// Since when Sorvel's own injected input waits to be seen by a hook. Input
// unseen for `grace` means the hooks no longer run.
class OwnInputMark {
 public:
  static constexpr Duration grace = std::chrono::milliseconds(500);

  // Which mark a note joined, so the note can be taken back alone.
  struct Ticket {
    std::uint64_t mark = 0;
  };

  // Keeps a pending mark, so the age counts from the oldest unseen input.
  Ticket note(Instant now);
  // Takes back a note whose input Windows refused: no hook will ever see it.
  // Input of other notes on the same mark still keeps the mark.
  void withdraw(Ticket ticket);
  void seen();
  bool overdue(Instant now) const;

 private:
  mutable std::mutex lock_;
  std::optional<Instant> since_;
  std::uint64_t mark_ = 0;     // counts marks; a new one begins after each seen()
  std::uint32_t pending_ = 0;  // notes on the current mark not taken back
};

// Where the pointer rests as the system last reported it: the point of the
// last move record that no program injected, at first the pointer's place as
// the hooks start. Under Wine that is where the X server has the pointer, and
// when a window comes or goes there Wine reports it again, even before any
// move of Sorvel's. A record at exactly that point says the pointer is still
// where it was: no one moved it. Exactly, so a slow hand moving a pixel at a
// time still moves.
class RestingPoint {
 public:
  void set(std::int32_t x, std::int32_t y);
  // Makes the point the resting one; true when it already was.
  bool rest_at(std::int32_t x, std::int32_t y);

 private:
  std::mutex lock_;
  std::optional<std::pair<std::int32_t, std::int32_t>> at_;
};

// Primary-button presses on Sorvel's own windows and every primary release,
// waiting for the bar; beyond `limit` further ones are dropped.
class PrimaryClickList {
 public:
  static constexpr std::size_t limit = 64;

  void keep(const PrimaryClick& click);
  std::vector<PrimaryClick> take();

 private:
  std::mutex lock_;
  std::vector<PrimaryClick> clicks_;
};

// True when a hook record stamped `record_time` is 1001 ms or more behind the
// tick count `now`. Both are 32-bit millisecond counters that wrap after 49.7
// days, so the age is their wrapped difference; a stamp slightly ahead of the
// counter (the two are read from different clocks) is not behind.
bool hook_record_fell_behind(std::uint32_t now, std::uint32_t record_time);

// What the hook procedures need to ask the system.
class HookSystem {
 public:
  virtual ~HookSystem() = default;
  virtual Instant clock_now() const = 0;
  virtual std::uint32_t tick_count() const = 0;
  virtual bool buttons_swapped() const = 0;
  // Whether the top-level window at the point belongs to Sorvel's process.
  virtual bool on_sorvel_at(std::int32_t x, std::int32_t y) const = 0;
  virtual std::pair<std::int32_t, std::int32_t> cursor() const = 0;
  virtual bool any_key_down() const = 0;
};

enum class HookKeyMessage : std::uint8_t { Down, Up, Other };

// The Tab gesture record: the window the ControlState publishes and the last
// Tab press taken as (or swallowed after) a gesture.
class TabGesture {
 public:
  enum class Verdict : std::uint8_t { PassOn, Gesture, Swallow };
  static constexpr Duration repeat_gap = std::chrono::milliseconds(1500);

  // Keeps the last-gesture instant.
  void set_window(const TabGestureWindow& window);
  TabGestureWindow window() const;
  Verdict on_tab(HookKeyMessage message, bool injected, bool alt_down, const HookSystem& system);

 private:
  mutable std::mutex lock_;
  TabGestureWindow window_;
  std::optional<Instant> last_gesture_;
};

struct MouseHookRecord {
  enum class Message : std::uint8_t { ButtonDown, ButtonUp, Wheel, Move, Other };
  enum class Button : std::uint8_t { Left, Right, Middle, Extra };
  Message message = Message::Other;
  Button button = Button::Left;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool injected = false;
  std::uintptr_t extra = 0;
  std::uint32_t time = 0;
};

struct KeyHookRecord {
  HookKeyMessage message = HookKeyMessage::Other;
  std::uint32_t virtual_key = 0;
  bool injected = false;
  bool alt_down = false;
  std::uintptr_t extra = 0;
  std::uint32_t time = 0;
};

// The process-wide state of the input watch.
class InputWatchState {
 public:
  OwnInputMark own_input;
  RestingPoint resting;
  TabGesture tab;
  PrimaryClickList clicks;

  // Fills the event queue slot once; false when it was filled already (or
  // the queue is missing), and the first queue keeps being fed.
  bool set_queue(std::shared_ptr<ControlEventQueue> queue);
  ControlEventQueue* queue() const { return queue_.load(std::memory_order_acquire); }

 private:
  std::mutex lock_;
  std::shared_ptr<ControlEventQueue> owner_;
  std::atomic<ControlEventQueue*> queue_{nullptr};
};

// The hook procedures' decisions. Mouse records always go on; for a key
// record true means it is swallowed and never reaches the front window.
void on_mouse_record(const MouseHookRecord& record, InputWatchState& state, const HookSystem& system);
bool on_key_record(const KeyHookRecord& record, InputWatchState& state, const HookSystem& system);

}  // namespace sorvel

#pragma once
// Who has the mouse and keyboard at every moment: the person or Sorvel. Every
// part that acts, asks, listens or shows state goes through the one
// ControlState: turns start and end here, the hands' input is sent through it,
// and the person's input arrives as ControlEvents that it applies at the start
// of every change.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "act/action.h"
#include "live/events.h"
#include "live/view.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

// In this order: paused means the person took over and only the person can
// resume; stopped means everything was stopped and only the person can start
// again.
enum class ControlPhase : std::uint8_t {
  Ready = 0,
  Listening = 1,
  Working = 2,
  Confirming = 3,
  Paused = 4,
  Typing = 5,
  Stopped = 6
};
std::string_view control_phase_text(ControlPhase phase);

// How the person's input is treated while a turn works. While confirming, key
// presses and clicks pause and moves only count, whatever the mode.
enum class WatchMode : std::uint8_t {
  Any = 0,            // keys, clicks outside Sorvel and mouse moves pause
  KeysAndClicks = 1,  // keys and clicks pause; moves only count as activity
  Ignore = 2,         // keys and clicks are ignored; moves only count
};

// A key or a mouse button that Sorvel pressed and has not released.
using HeldInput = std::variant<Key, MouseButton>;

// What is kept of one screen picture of the turn.
struct PictureRecord {
  std::uint64_t number = 0;
  MonitorInfo monitor;
  std::vector<MonitorInfo> monitors;
  std::optional<WindowInfo> front;
  // A picture of the page in Sorvel's own Chrome window: its address.
  std::string page;
};

struct RecentMove {
  Instant at{0};
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const RecentMove&) const = default;
};

// The person's recent moves with their running sums, so a move costs the
// same however many moves the last 300 ms hold.
class MoveWindow {
 public:
  void push_back(const RecentMove& m) {
    moves_.push_back(m);
    sum_x_ += m.dx;
    sum_y_ += m.dy;
  }
  void pop_front() {
    sum_x_ -= moves_.front().dx;
    sum_y_ -= moves_.front().dy;
    moves_.pop_front();
  }
  void clear() {
    moves_.clear();
    sum_x_ = sum_y_ = 0;
  }
  const RecentMove& front() const { return moves_.front(); }
  bool empty() const { return moves_.empty(); }
  std::size_t size() const { return moves_.size(); }
  auto begin() const { return moves_.begin(); }
  auto end() const { return moves_.end(); }
  std::int64_t sum_x() const { return sum_x_; }
  std::int64_t sum_y() const { return sum_y_; }

 private:
  std::deque<RecentMove> moves_;
  std::int64_t sum_x_ = 0;
  std::int64_t sum_y_ = 0;
};

struct GuideEvent {
  Instant at{0};
  InputEvent what;
  bool operator==(const GuideEvent&) const = default;
};

// The sentence the person was shown as a turn ended, for a reader that only
// learns afterwards that its turn is over.
struct TurnEndWords {
  std::uint64_t turn = 0;
  std::string text;
};

struct ControlFields {
  static constexpr std::size_t max_guide_events = 256;

  ControlPhase phase = ControlPhase::Ready;
  ControlPhase phase_before_typing = ControlPhase::Ready;
  ControlPhase phase_before_listening = ControlPhase::Ready;
  std::uint64_t turn = 0;
  std::uint64_t stop_count = 0;
  std::uint64_t question_counter = 0;
  std::uint64_t picture_counter = 0;
  std::uint64_t question_number = 0;
  std::optional<Instant> confirm_deadline;
  std::optional<Instant> question_shown_at;
  bool confirmed = false;
  bool tab_confirm_allowed = false;
  std::vector<HeldInput> held_inputs;  // in pressing order
  bool keys_stuck = false;
  std::deque<PictureRecord> pictures;
  MoveWindow recent_moves;  // the person's moves of the last 300 ms
  std::deque<GuideEvent> guide_events;
  std::optional<ActionSummary> repeat_summary;  // the last action, for the repeat guard
  std::uint32_t repeat_count = 0;
  std::optional<Instant> last_activity;
  std::optional<Instant> last_addon_request;
  std::optional<Instant> recent_input_stamp;
  std::optional<Instant> last_key_at;
  std::optional<Instant> last_esc_down;
  bool esc_is_down = false;
  std::optional<Instant> last_own_input_at;
  std::optional<Instant> last_button_down_at;
  std::pair<std::int32_t, std::int32_t> button_down_point{0, 0};
  std::optional<Instant> turn_ended_at;
  std::optional<std::uint64_t> superseded_turn;
  std::optional<TurnEndWords> end_words;  // of the last turn ended with a sentence
  bool handback_requested = false;
  // A confirmation, a background mark or a show-only mark fixed the turn's
  // course: a new spoken request ends it rather than redirecting it.
  bool course_fixed = false;
  bool answer_only = false;
  bool show_only = false;
  bool background = false;
  WatchMode watch_mode = WatchMode::Any;
  bool input_allowed = false;
  TabGestureWindow published_tab_window;  // both ends absent: no window

  bool question_waits() const { return confirm_deadline.has_value(); }
  bool working_or_confirming() const {
    return phase == ControlPhase::Working || phase == ControlPhase::Confirming;
  }
};

// What one change leaves for after the lock is released.
struct ControlNotice {
  std::optional<std::string> message;
  bool clear = false;
  bool end_reply = false;
};

// The lock-holding side of one change: the state, the notice it fills, the
// platform and the instant the change began. Parts outside this module that
// change the state (confirmation, hands, bar, voice) get one of these through
// ControlState::change and use its operations rather than editing the turn
// bookkeeping by hand.
class ControlChange {
 public:
  ControlChange(ControlFields& fields, ControlNotice& notice, const Platform& platform, Instant now)
      : fields(fields), notice(notice), platform(platform), now(now) {}

  ControlFields& fields;
  ControlNotice& notice;
  const Platform& platform;
  const Instant now;

  // Ends the current turn with the given phase (ready, paused or stopped).
  void end_turn(ControlPhase phase);
  // Lets go of every held key and button, newest first.
  void release_held_inputs();
  // The waiting question was confirmed: back to working.
  void confirm();
  // When a lone Tab press confirms the waiting question; both ends absent
  // when it cannot.
  TabGestureWindow tab_window() const;
  bool turn_is_current(std::uint64_t turn) const { return turn == fields.turn; }
};

enum class TurnOutcome : std::uint8_t { Done, TurnOver };

class ControlState {
 public:
  ControlState(PlatformPtr platform, LiveLink link, std::shared_ptr<ControlEventQueue> events,
               bool skip_permission_check);
  ControlState(const ControlState&) = delete;
  ControlState& operator=(const ControlState&) = delete;

  // One change of the state: lock, housekeeping, the change itself, the Tab
  // gesture window published when it changed, unlock, and only then the
  // LiveLink. `fn` takes a ControlChange& and may return a value.
  template <class F>
  auto change(F&& fn) {
    using R = decltype(fn(std::declval<ControlChange&>()));
    ControlNotice notice;
    std::unique_lock g(lock_);
    const std::uint64_t turn_before = fields_.turn;
    ControlChange c(fields_, notice, *platform_, platform_->clock_now());
    housekeep(c);
    if constexpr (std::is_void_v<R>) {
      fn(c);
      keep_end_words(turn_before, notice);
      publish(c);
      wake_work_waiters();
      g.unlock();
      deliver(notice);
    } else {
      R result = fn(c);
      keep_end_words(turn_before, notice);
      publish(c);
      wake_work_waiters();
      g.unlock();
      deliver(notice);
      return result;
    }
  }

  // A new turn, or the sentence why none may start.
  [[nodiscard]] Result<std::uint64_t> live_may_start(bool refuse_when_busy, WatchMode watch_mode,
                                                     bool answer_only);
  // The only road for the hands' input: Done when sent, TurnOver when the turn
  // is over, or a sentence.
  [[nodiscard]] Result<TurnOutcome> live_check_way(std::uint64_t turn, const InputAction& action);
  // `told`: the sentence the caller shows the person as the turn's end, kept
  // for live_end_words.
  bool live_finish_turn(std::uint64_t turn, std::string_view told = {});
  void live_finish_turn_and_say(std::uint64_t turn, std::string_view text);
  void live_finish_turn_timed(std::uint64_t turn);
  void live_stop_all();
  void live_end_typing(bool to_ready);
  TurnOutcome live_mark_show_only(std::uint64_t turn);
  TurnOutcome live_mark_turn(std::uint64_t turn);
  bool live_turn_superseded(std::uint64_t turn);
  bool live_turn_over(std::uint64_t turn);
  void live_cancel_confirm();
  ControlPhase live_phase();
  std::uint64_t live_stop_count();
  void live_refresh();
  void live_user_answer(ClickPress press);
  void live_resume();
  void live_send_event(const ControlEvent& event);
  // The voice thread's listening mark: taken from ready, paused or stopped
  // while no key of Sorvel's is stuck, given back to the phase it replaced.
  // Both answer whether the phase is now listening.
  bool live_take_listening();
  bool live_give_listening();
  // A heard request: a working turn that may change course is asked to after
  // its current step; any other working or confirming turn ends.
  void live_redirect();

  // The sentence the person was shown when `turn` ended, if it ended with one.
  std::optional<std::string> live_end_words(std::uint64_t turn);

  // A copy of the state after housekeeping.
  ControlFields snapshot();

  // Blocks until the phase is working or confirming (true), or until `stop`
  // is on (false), which is looked at on wake_waiters and every `recheck`.
  // Lets a watcher that only matters while Sorvel works sleep through the
  // idle hours instead of waking hundreds of times a second.
  bool wait_for_work(const std::atomic<bool>& stop, Duration recheck);

  // Wakes every wait_for_work to look at its stop flag now: called after the
  // flag is raised, an idle watcher ends without waiting for its recheck.
  void wake_waiters();

  const PlatformPtr& platform() const { return platform_; }
  const LiveLink& link() const { return link_; }
  const std::shared_ptr<ControlEventQueue>& events() const { return events_; }
  bool skip_permission_check() const { return skip_permission_check_; }

 private:
  void housekeep(ControlChange& c);
  void apply(ControlChange& c, const ControlEvent& event);
  void publish(ControlChange& c) const;
  void deliver(const ControlNotice& notice) const;
  void keep_end_words(std::uint64_t turn_before, const ControlNotice& notice) {
    if (notice.message && fields_.turn != turn_before)
      fields_.end_words = TurnEndWords{turn_before, *notice.message};
  }
  void wake_work_waiters() {
    if (fields_.working_or_confirming()) work_began_.notify_all();
  }

  const PlatformPtr platform_;
  const LiveLink link_;
  const std::shared_ptr<ControlEventQueue> events_;
  const bool skip_permission_check_;

  std::mutex lock_;
  std::condition_variable work_began_;  // with lock_
  ControlFields fields_;
  std::vector<ControlEvent> drained_;  // reused batch buffer, under lock_
};

// The longest gap between the two Escs of Esc twice, which stops the work.
inline constexpr Duration double_esc_gap = std::chrono::milliseconds(400);

// The sentences the person sees when the ControlState stops or refuses.
namespace control_text {
inline constexpr std::string_view cannot_control = "Sorvel cannot control this computer yet.";
inline constexpr std::string_view cannot_see_input =
    "I cannot see your mouse and keyboard, so I will not act.";
inline constexpr std::string_view still_stuck = "A key or button is still stuck.";
inline constexpr std::string_view user_talking = "The user is talking.";
inline constexpr std::string_view already_working = "I am already working.";
inline constexpr std::string_view only_user_restarts = "Only the user can start again.";
inline constexpr std::string_view user_typing = "The user is typing.";
inline constexpr std::string_view answer_only = "This work may only answer, not use the computer.";
inline constexpr std::string_view show_only = "Show only and Guide never use the mouse or keyboard.";
inline constexpr std::string_view background = "Background never uses your mouse, keyboard or screen.";
inline constexpr std::string_view input_refused = "Windows did not take my input, so I stopped that task.";
inline constexpr std::string_view could_not_release =
    "I could not let go of a key or button. Press it once yourself.";
inline constexpr std::string_view watcher_lost = "I can no longer see your mouse and keyboard, so I stopped.";
inline constexpr std::string_view fell_behind = "I fell behind your mouse and keyboard, so I stopped.";
inline constexpr std::string_view chrome_closed = "My Chrome window was closed, so I stopped.";
inline constexpr std::string_view chrome_cancelled = "You pressed Cancel in Chrome, so I stopped.";
inline constexpr std::string_view addon_lost = "My Chrome add-on went away, so I stopped.";
}  // namespace control_text

}  // namespace sorvel

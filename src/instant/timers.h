#pragma once
// Timers and reminders: the app run's list, kept in timers.txt so that none
// is lost when Sorvel closes, the four timer commands, and the thread that
// says each one when it falls due.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instant/plan.h"
#include "live/view.h"
#include "store_file.h"
#include "system/platform.h"

namespace sorvel {

class ControlState;

struct TimerEntry {
  std::string text;       // what is said when it fires
  std::uint64_t due = 0;  // Unix seconds
  bool operator==(const TimerEntry&) const = default;
};

// An entry that fell due and is waiting for its turn to be said, with the
// words it will be said with.
struct TimerMessage {
  TimerEntry entry;
  std::string message;
  bool operator==(const TimerMessage&) const = default;
};

struct TimerStore {
  explicit TimerStore(PlatformPtr platform) : platform(std::move(platform)) {}

  const PlatformPtr platform;
  // Everything below is under `lock`; timers.txt is written only while it is
  // held, so the file always follows the list.
  std::mutex lock;
  std::vector<TimerEntry> entries;  // in the order they were set
  // Fired but not said yet. They stay in the file until they are said, so a
  // run that ends first leaves them for the next one.
  std::deque<TimerMessage> waiting;
  // No path: the timers live in memory only.
  std::optional<std::filesystem::path> path;
  StoreFile file;
  // The file could not be read: it is never written over, and each write
  // first tries to read it again.
  bool unreadable = false;
};

inline constexpr std::size_t timers_file_limit = 1 << 20;

// One line of timers.txt (without its LF): the due time in decimal (a "+"
// may lead), one tab, the text.
std::optional<TimerEntry> parse_timer_line(std::string_view line);

struct TimerLines {
  std::vector<TimerEntry> entries;
  bool dropped = false;  // a line that was not blank did not read
};
TimerLines read_timer_lines(std::string_view text);

// The file's text: the entries, then the waiting ones, one LF line each.
std::string timer_lines_text(const std::vector<TimerEntry>& entries, const std::deque<TimerMessage>& waiting);

// Reads timers.txt from the data folder into the store. The line to say
// when the file is there but cannot be read now.
std::optional<std::string> load_timers(TimerStore& store);

// Writes timers.txt from the store; the caller holds the lock. A failed
// write is left for the next change, which writes the whole list again.
void save_timers(TimerStore& store);

void add_timer(TimerStore& store, std::uint64_t seconds, std::string text);

// "1 hour 30 minutes"; the empty text for zero.
std::string duration_words(std::uint64_t seconds);

// The reply to a timer command.
std::string run_timer_command(TimerStore& store, const TimerCommand& command);

// One look at the list: fires what fell due and says at most one message.
// Nothing is said while Sorvel is busy or a said text is still shown.
void timers_pass(const Platform& platform, ControlState& control, const LiveLink& live, TimerStore& store);

// Runs a pass every 250 ms until the stop flag is raised.
void timers_thread(PlatformPtr platform, std::shared_ptr<ControlState> control, LiveLink live,
                   std::shared_ptr<TimerStore> store, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace sorvel

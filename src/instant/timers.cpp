#include "instant/timers.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

#include "live/control.h"
#include "said_log.h"
#include "system/files.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration pass_time = 250ms;
constexpr std::uint64_t late_after = 60;
constexpr std::int64_t day = 86400;
constexpr std::string_view late_note = "This is late, I was closed or the PC slept. ";
constexpr std::string_view no_timer = "There is no timer.";
constexpr std::string_view no_clock = "Clock times are not built on this system yet.";

void put_line(std::string& out, const TimerEntry& entry) {
  out += std::to_string(entry.due);
  out += '\t';
  // One entry, one line, one tab: whatever the text holds.
  for (char c : entry.text) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  out += '\n';
}

std::uint64_t due_after(std::uint64_t now, std::uint64_t seconds) {
  return seconds > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                   : now + seconds;
}

// A file cut at the size limit keeps only its whole lines.
std::string_view whole_lines(const StoreRead& read) {
  std::string_view text = read.bytes;
  if (read.kind == StoreRead::Kind::TooLong) text = text.substr(0, text.rfind('\n') + 1);
  return text;
}

// Takes in what the file holds now. False when it still cannot be read.
bool read_file_into(TimerStore& store, std::vector<TimerEntry>& entries) {
  StoreRead read = store.file.read();
  if (read.kind == StoreRead::Kind::Unreadable) return false;
  TimerLines lines = read_timer_lines(whole_lines(read));
  // A rewrite would lose the dropped lines, so the old file is kept aside.
  if (lines.dropped) store.file.keep_copy_before_rewrite();
  entries = std::move(lines.entries);
  return true;
}

struct ClockChoice {
  std::int64_t t = 0;      // seconds after midnight
  std::int64_t delay = 0;  // seconds from now
};

std::string shown_clock_time(const ClockChoice& choice, std::int64_t now) {
  const std::int64_t h12 = ((choice.t / 3600) + 11) % 12 + 1;
  const std::int64_t minute = (choice.t / 60) % 60;
  return fmt::format("{}:{:02} {}{}", h12, minute, choice.t < 43200 ? "AM" : "PM",
                     now + choice.delay >= day ? " tomorrow" : "");
}

std::string remind_at(TimerStore& store, const timer_command::At& at) {
  const std::optional<std::uint32_t> clock = store.platform->local_time_of_day();
  if (!clock) return std::string(no_clock);
  const std::int64_t now = *clock;
  std::vector<std::int64_t> hours;
  if (at.half != timer_command::At::Half::NotSaid) {
    hours.push_back(at.hour % 12 + (at.half == timer_command::At::Half::Pm ? 12 : 0));
  } else if (at.tomorrow || at.hour == 0 || at.hour >= 13) {
    hours.push_back(at.hour);
  } else {
    hours.push_back(at.hour % 12);
    hours.push_back(at.hour % 12 + 12);
  }
  std::optional<ClockChoice> best;
  for (std::int64_t hour : hours) {
    ClockChoice c;
    c.t = hour * 3600 + std::int64_t{at.minute} * 60;
    // A time equal to now means the same time tomorrow, never at once.
    c.delay = at.tomorrow ? c.t - now + day : ((c.t - now + day - 1) % day + day) % day + 1;
    if (!best || c.delay < best->delay || (c.delay == best->delay && c.t < best->t)) best = c;
  }
  add_timer(store, static_cast<std::uint64_t>(std::max<std::int64_t>(best->delay, 0)),
            fmt::format("Reminder: {}.", at.text));
  return fmt::format("I will remind you at {}.", shown_clock_time(*best, now));
}

std::string cancel_all(TimerStore& store) {
  std::size_t n = 0;
  {
    std::lock_guard g(store.lock);
    n = store.entries.size();
    store.entries.clear();
    save_timers(store);
  }
  if (n == 0) return std::string(no_timer);
  if (n == 1) return "Cancelled the timer.";
  return fmt::format("Cancelled {} timers.", n);
}

std::string time_left(TimerStore& store) {
  const std::uint64_t now = store.platform->unix_time();
  std::optional<std::uint64_t> first;
  {
    std::lock_guard g(store.lock);
    for (const TimerEntry& e : store.entries)
      if (!first || e.due < *first) first = e.due;
  }
  if (!first) return std::string(no_timer);
  const std::uint64_t left = std::max<std::uint64_t>(*first > now ? *first - now : 0, 1);
  return fmt::format("{} left.", duration_words(left));
}

bool may_speak(ControlPhase phase) {
  return phase == ControlPhase::Ready || phase == ControlPhase::Paused || phase == ControlPhase::Stopped;
}

}  // namespace

std::optional<TimerEntry> parse_timer_line(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  std::string_view number = line.substr(0, tab);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint64_t due = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), due);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return TimerEntry{std::string(line.substr(tab + 1)), due};
}

TimerLines read_timer_lines(std::string_view text) {
  TimerLines out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<TimerEntry> entry = parse_timer_line(line)) {
      out.entries.push_back(std::move(*entry));
    } else if (line.find_first_not_of(" \t") != std::string_view::npos) {
      out.dropped = true;
    }
  }
  return out;
}

std::string timer_lines_text(const std::vector<TimerEntry>& entries,
                             const std::deque<TimerMessage>& waiting) {
  std::string out;
  for (const TimerEntry& e : entries) put_line(out, e);
  for (const TimerMessage& m : waiting) put_line(out, m.entry);
  return out;
}

std::optional<std::string> load_timers(TimerStore& store) {
  std::lock_guard g(store.lock);
  const std::optional<std::filesystem::path> data = store.platform->roaming_data_dir();
  if (!data) return std::nullopt;
  store.path = *data / path_from_utf8("timers.txt");
  store.file = StoreFile(store.path, timers_file_limit);
  StoreRead read = store.file.read();
  if (read.kind == StoreRead::Kind::Unreadable) {
    store.unreadable = true;
    return unreadable_store_line("timers.txt", read.error);
  }
  TimerLines lines = read_timer_lines(whole_lines(read));
  if (lines.dropped) store.file.keep_copy_before_rewrite();
  // Entries already due stay: the thread says them, late.
  store.entries = std::move(lines.entries);
  return std::nullopt;
}

void save_timers(TimerStore& store) {
  if (!store.path) return;
  if (store.unreadable) {
    std::vector<TimerEntry> theirs;
    if (!read_file_into(store, theirs)) return;
    // What the file held was set before anything of this run.
    store.entries.insert(store.entries.begin(), theirs.begin(), theirs.end());
    store.unreadable = false;
  }
  (void)store.file.write(timer_lines_text(store.entries, store.waiting));
}

void add_timer(TimerStore& store, std::uint64_t seconds, std::string text) {
  const std::uint64_t now = store.platform->unix_time();
  std::lock_guard g(store.lock);
  store.entries.push_back(TimerEntry{std::move(text), due_after(now, seconds)});
  save_timers(store);
}

std::string duration_words(std::uint64_t seconds) {
  std::string out;
  auto part = [&out](std::uint64_t n, std::string_view unit) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
  };
  if (seconds >= 3600) part(seconds / 3600, "hour");
  if (const std::uint64_t m = seconds / 60 % 60; m != 0) part(m, "minute");
  if (const std::uint64_t s = seconds % 60; s != 0) part(s, "second");
  return out;
}

std::string run_timer_command(TimerStore& store, const TimerCommand& command) {
  return std::visit(Overload{
                        [&](const timer_command::After& after) {
                          const std::string words = duration_words(after.seconds);
                          if (after.text.empty()) {
                            add_timer(store, after.seconds, fmt::format("Your {} timer is done.", words));
                            return fmt::format("Timer set for {}.", words);
                          }
                          add_timer(store, after.seconds, fmt::format("Reminder: {}.", after.text));
                          return fmt::format("I will remind you in {}.", words);
                        },
                        [&](const timer_command::At& at) { return remind_at(store, at); },
                        [&](const timer_command::CancelAll&) { return cancel_all(store); },
                        [&](const timer_command::TimeLeft&) { return time_left(store); },
                    },
                    command);
}

void timers_pass(const Platform& platform, ControlState& control, const LiveLink& live, TimerStore& store) {
  if (!may_speak(control.live_phase())) return;
  if (live.view()->with([](const LiveViewFields& f) { return f.shown_text && f.shown_is_said; })) return;
  std::string message;
  {
    std::lock_guard g(store.lock);
    if (store.waiting.empty()) {
      const std::uint64_t now = platform.unix_time();
      std::vector<TimerEntry> kept;
      bool fired = false;
      for (TimerEntry& e : store.entries) {
        if (e.due > now) {
          kept.push_back(std::move(e));
          continue;
        }
        std::string said = now - e.due > late_after ? std::string(late_note) + e.text : e.text;
        store.waiting.push_back(TimerMessage{std::move(e), std::move(said)});
        fired = true;
      }
      store.entries = std::move(kept);
      if (fired) save_timers(store);
    }
    if (store.waiting.empty()) return;
    message = store.waiting.front().message;
  }
  platform.beep();
  if (const auto& said = live.said_log()) said->push_said_line(SaidLineKind::Note, message);
  live.say_and_show(message);
  std::lock_guard g(store.lock);
  store.waiting.pop_front();
  save_timers(store);
}

void timers_thread(PlatformPtr platform, std::shared_ptr<ControlState> control, LiveLink live,
                   std::shared_ptr<TimerStore> store, std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load()) {
    timers_pass(*platform, *control, live, *store);
    platform->sleep(pass_time);
  }
}

}  // namespace sorvel

#include "speed.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

// Seconds with one decimal, rounded from the single-precision value as the
// report has always read them.
std::string tenths(Duration d) {
  const auto ns = d.count() < 0 ? 0 : d.count();
  const float seconds =
      static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
  return fmt::format("{:.1f}", seconds);
}

std::string request_field(std::string_view request) {
  std::string out = "\"";
  if (!request.empty() &&
      (request.front() == '-' || request.front() == '=' || request.front() == '+' || request.front() == '@'))
    out.push_back('\'');
  for (char c : request) {
    if (c == '\r' || c == '\n')
      out.push_back(' ');
    else if (c == '"')
      out += "\"\"";
    else
      out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string_view without_mark(std::string_view text) {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return text;
}

// Rows whose append failed, oldest first. Two threads write rows, so the list
// has its own lock; it is never held across the file's I/O.
constexpr std::size_t rows_kept = 1000;
std::mutex waiting_lock;
std::deque<std::string> waiting_rows;

std::string take_waiting_rows() {
  std::lock_guard lock(waiting_lock);
  std::string text;
  for (const std::string& row : waiting_rows) text += row;
  waiting_rows.clear();
  return text;
}

// Puts rows back in front of any kept meanwhile, which are newer.
void keep_rows(std::string_view rows) {
  std::vector<std::string> lines;
  while (!rows.empty()) {
    const std::size_t feed = rows.find('\n');
    const std::size_t end = feed == std::string_view::npos ? rows.size() : feed + 1;
    lines.emplace_back(rows.substr(0, end));
    rows.remove_prefix(end);
  }
  std::lock_guard lock(waiting_lock);
  waiting_rows.insert(waiting_rows.begin(), lines.begin(), lines.end());
  while (waiting_rows.size() > rows_kept) waiting_rows.pop_front();
}

// Sets a file begun under another header aside, and gives the header line
// when the file has to be begun anew.
std::string header_to_write(const std::filesystem::path& folder, const std::filesystem::path& file,
                            std::uint64_t now) {
  constexpr std::size_t buffer = 8192;
  if (auto start = read_file_start(file, buffer)) {
    std::string_view first(*start);
    const std::size_t feed = first.find('\n');
    const bool whole_line = feed != std::string_view::npos || start->size() <= buffer;
    if (feed != std::string_view::npos) first = first.substr(0, feed + 1);
    // A line longer than the buffer differs from the header whatever it holds.
    const bool readable = !whole_line || is_valid_utf8(first);
    // A spreadsheet that saves the file as UTF-8 puts a mark in front; the
    // rows after it are still ours.
    if (readable && (!whole_line || trim_end(without_mark(first)) != task_times_header)) {
      std::string stamp = utc_time_text(now);
      for (char& c : stamp)
        if (c == ' ' || c == ':') c = '-';
      (void)move_file_new_name(file, folder / path_from_utf8("task-times-before-" + stamp + ".csv"));
    }
  }
  std::error_code ignored;
  if (std::filesystem::exists(file, ignored)) return {};
  return std::string(task_times_header) + "\n";
}

// The kept rows and then this one (when given), in one write.
void append_rows(const Platform& platform, const TaskTimes* row) {
  const std::optional<std::filesystem::path> folder = platform.roaming_data_dir();
  if (!folder) return;
  const std::uint64_t now = platform.unix_time();
  std::string rows = take_waiting_rows();
  if (row) rows += task_times_line(*row, now);
  if (rows.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  const std::filesystem::path file = *folder / "task-times.csv";
  const std::string text = header_to_write(*folder, file, now) + rows;
  if (!append_to_file(file, text)) keep_rows(rows);
}

}  // namespace

std::string utc_time_text(std::uint64_t unix_seconds) {
  // Civil date from the day count, proleptic Gregorian.
  const std::int64_t days = static_cast<std::int64_t>(unix_seconds / 86400);
  const std::uint64_t of_day = unix_seconds % 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, of_day / 3600, of_day / 60 % 60,
                     of_day % 60);
}

std::string task_times_line(const TaskTimes& row, std::uint64_t unix_seconds) {
  std::string line = utc_time_text(unix_seconds);
  line += ',';
  line += row.brain;
  line += ',';
  line += request_field(row.request);
  line += ',';
  if (row.first_action) line += tenths(*row.first_action);
  line += ',';
  line += tenths(row.all);
  line += fmt::format(",{},", row.replies);
  line += row.ended;
  line += ',';
  if (row.picture) line += fmt::format("{}", *row.picture);
  line += ',';
  if (row.list)
    line += fmt::format("{}", std::chrono::duration_cast<std::chrono::milliseconds>(*row.list).count());
  line += ",\n";
  return line;
}

void write_task_times(const Platform& platform, const TaskTimes& row) {
  append_rows(platform, &row);
}

void flush_task_times(const Platform& platform) {
  append_rows(platform, nullptr);
}

std::size_t task_times_waiting() {
  std::lock_guard lock(waiting_lock);
  return waiting_rows.size();
}

// The times report.

namespace {

constexpr std::string_view usage = "Use: sorvel times [--since YYYY-MM-DD]";
constexpr std::string_view dash = "\u2013";

constexpr std::string_view test_tasks[] = {
    "Open Notepad and type hello from Sorvel",
    "Open youtube.com",
    "Search the web for weather today",
    "Open Calculator and work out 48 times 37",
    "Open my Downloads folder",
    "Make a new folder called Test on the desktop",
    "Scroll down",
    "Open the Display page in Windows Settings",
    "Copy the address of this browser tab and paste it into Notepad",
    "Open a new browser tab and go to wikipedia.org",
    "Find 4 YouTube videos about cats and list their titles and links in a new Google Sheet",
};

constexpr std::string_view first_run_hand_times =
    "# Your own times by hand, in seconds, for the test tasks in test-tasks.md: number,seconds\n"
    "# Task 12 is yours: add its exact words after the seconds, such as\n"
    "# 12,40,crop this picture to a square\n"
    "1,\n2,\n3,\n4,\n5,\n6,\n7,\n8,\n9,\n10,\n11,\n12,\n";

// The text after a byte-order mark, with bytes that are not UTF-8 read as
// U+FFFD into `repaired`; valid text is not copied.
std::string_view readable_text(std::string_view bytes, std::string& repaired) {
  bytes = without_mark(bytes);
  if (is_valid_utf8(bytes)) return bytes;
  repaired = u32_to_utf8(utf8_to_u32(bytes));
  return repaired;
}

// Lines split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::optional<float> parse_float(std::string_view text) {
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range still names a number: it reads as zero or an infinity.
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    const double wide = std::strtod(std::string(text).c_str(), nullptr);
    return static_cast<float>(wide);
  }
  if (error != std::errc{}) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_task_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size() || n < 1 || n > 12) return std::nullopt;
  return n;
}

std::optional<float> parse_optional_number(const std::vector<std::string>& fields,
                                           std::optional<std::size_t> position) {
  if (!position || *position >= fields.size()) return std::nullopt;
  return parse_float(trim(fields[*position]));
}

Correct parse_correct(std::string_view field) {
  const std::string word = to_lower(field);
  for (std::string_view yes : {"1", "y", "ok", "yes", "true", "\u2713", "\u2705"})
    if (word == yes) return Correct::Yes;
  for (std::string_view no : {"0", "n", "no", "false", "\u2717", "\u274C"})
    if (word == no) return Correct::No;
  return Correct::NotStated;
}

// Floats in their total order: negative values first, not-a-number at the ends.
std::int32_t total_order_key(float v) {
  std::int32_t bits = std::bit_cast<std::int32_t>(v);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

struct TryStats {
  std::size_t tries = 0;
  std::size_t finished = 0;
  std::optional<float> first_action, all, replies, list;
  std::size_t correct_yes = 0;
  std::size_t correct_stated = 0;
};

using RowValue = std::optional<float> TimesRow::*;

std::optional<float> middle_value(const std::vector<const TimesRow*>& rows, RowValue which) {
  std::vector<float> values;
  for (const TimesRow* row : rows)
    if (row->*which) values.push_back(*(row->*which));
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end(),
            [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  const std::size_t half = values.size() / 2;
  if (values.size() % 2 == 1) return values[half];
  return static_cast<float>((static_cast<double>(values[half - 1]) + static_cast<double>(values[half])) /
                            2.0);
}

TryStats try_stats(const std::vector<const TimesRow*>& rows) {
  TryStats stats;
  stats.tries = rows.size();
  std::vector<const TimesRow*> finished;
  for (const TimesRow* row : rows) {
    if (row->ended == "finished") finished.push_back(row);
    if (row->correct == Correct::Yes) ++stats.correct_yes;
    if (row->correct != Correct::NotStated) ++stats.correct_stated;
  }
  stats.finished = finished.size();
  stats.first_action = middle_value(finished, &TimesRow::first_action);
  stats.all = middle_value(finished, &TimesRow::all);
  stats.replies = middle_value(finished, &TimesRow::replies);
  stats.list = middle_value(finished, &TimesRow::list);
  return stats;
}

struct SplitStats {
  TryStats before;
  TryStats after;
};

SplitStats split_stats(const std::vector<const TimesRow*>& rows, const std::optional<std::string>& since) {
  std::vector<const TimesRow*> before, after;
  for (const TimesRow* row : rows) (since && row->time < *since ? before : after).push_back(row);
  return {try_stats(before), try_stats(after)};
}

std::string before_after_text(const SplitStats& stats, bool split) {
  if (!split) return seconds_or_dash(stats.after.all);
  return seconds_or_dash(stats.before.all) + " \u2192 " + seconds_or_dash(stats.after.all);
}

std::string change_word(const SplitStats& stats) {
  const auto& b = stats.before.all;
  const auto& f = stats.after.all;
  if (b && f) {
    if (*f < 0.9f * *b) return "**faster**";
    if (*f > 1.1f * *b) return "**slower**";
    return "same";
  }
  if (b) return "not tried again";
  if (f) return "new";
  return std::string(dash);
}

std::string tries_text(const TryStats& stats) {
  return fmt::format("{} ({} finished)", stats.tries, stats.finished);
}

std::string correct_text(const TryStats& stats) {
  if (stats.correct_stated == 0) return "not marked";
  return fmt::format("{}/{}", stats.correct_yes, stats.correct_stated);
}

std::string faster_text(std::optional<float> by_hand, std::optional<float> whole) {
  if (!by_hand || !whole || !(*whole > 0)) return std::string(dash);
  return fmt::format("{:.1f}\u00D7", *by_hand / *whole);
}

bool is_date_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

}  // namespace

std::vector<std::string> split_csv_fields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    // Runs of plain characters go in whole.
    const std::size_t special =
        line.find_first_of(quoted ? std::string_view("\"") : std::string_view(",\""), pos);
    const std::size_t run_end = special == std::string_view::npos ? line.size() : special;
    fields.back().append(line.substr(pos, run_end - pos));
    pos = run_end;
    if (pos >= line.size()) break;
    const char c = line[pos++];
    if (quoted) {
      if (pos < line.size() && line[pos] == '"') {
        fields.back().push_back('"');
        ++pos;
      } else {
        quoted = false;
      }
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      quoted = true;
    }
  }
  return fields;
}

std::vector<std::filesystem::path> task_times_files(const std::filesystem::path& data_folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator it(data_folder, error);
  if (error) return files;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(error)) {
    if (error) break;
    const std::string name = path_to_utf8(it->path().filename());
    if (name == "task-times.csv" || (name.starts_with("task-times-before-") && name.ends_with(".csv")))
      files.push_back(it->path());
  }
  return files;
}

TimesRow parse_times_row(std::string_view line, const TimesColumns& columns) {
  std::vector<std::string> fields = split_csv_fields(line);
  for (std::string& field : fields) {
    const std::string_view kept = trim(field);
    if (kept.size() == field.size()) continue;
    const std::size_t from = static_cast<std::size_t>(kept.data() - field.data());
    field.erase(from + kept.size());
    field.erase(0, from);
  }
  TimesRow row;
  row.first_action = parse_optional_number(fields, columns.first_action);
  row.all = parse_optional_number(fields, columns.all);
  row.replies = parse_optional_number(fields, columns.replies);
  row.list = parse_optional_number(fields, columns.list);
  if (columns.correct && *columns.correct < fields.size())
    row.correct = parse_correct(fields[*columns.correct]);
  // Copied at their own length: the rows of every file are held at once.
  auto take = [&](std::optional<std::size_t> at) {
    return at && *at < fields.size() ? std::string(fields[*at]) : std::string();
  };
  row.time = take(columns.time);
  row.brain = take(columns.brain);
  row.request = take(columns.request);
  if (row.request.starts_with('\'')) row.request.erase(0, 1);
  row.ended = take(columns.ended);
  return row;
}

namespace {

// Appends the rows of one file's text; the rows of all files are held once,
// in one list that grows file by file.
void append_times_rows(std::string_view bytes, std::vector<TimesRow>& rows) {
  std::string repaired;
  const std::string_view text = readable_text(bytes, repaired);
  const std::vector<std::string_view> lines = text_lines(text);
  if (lines.empty()) return;
  std::vector<std::string> names = split_csv_fields(lines.front());
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (trim(names[i]) == name) return i;
    return std::nullopt;
  };
  const auto time = find("time (UTC)"), brain = find("brain"), request = find("request");
  if (!time || !brain || !request) return;
  const TimesColumns columns{*time,           *brain,          *request,      find("first action (s)"),
                             find("all (s)"), find("replies"), find("ended"), find("list (ms)"),
                             find("correct")};
  rows.reserve(rows.size() + lines.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (!trim(lines[i]).empty()) rows.push_back(parse_times_row(lines[i], columns));
}

}  // namespace

std::vector<TimesRow> times_rows_of_text(std::string_view bytes) {
  std::vector<TimesRow> rows;
  append_times_rows(bytes, rows);
  return rows;
}

std::vector<TimesRow> read_times_rows(const std::vector<std::filesystem::path>& files) {
  std::vector<TimesRow> rows;
  for (const std::filesystem::path& file : files) {
    auto bytes = read_whole_file(file);
    if (!bytes) continue;
    append_times_rows(*bytes, rows);
  }
  return rows;
}

HandTimes parse_hand_times(std::string_view bytes) {
  HandTimes hand;
  std::string repaired;
  const std::string_view text = readable_text(bytes, repaired);
  for (std::string_view raw : text_lines(text)) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string> fields = split_csv_fields(line);
    const std::optional<std::uint64_t> number = parse_task_number(trim(fields[0]));
    if (!number) continue;
    if (fields.size() >= 2)
      if (auto seconds = parse_float(trim(fields[1])); seconds && *seconds > 0)
        hand.seconds[*number] = *seconds;
    if (*number == 12 && fields.size() >= 3)
      if (auto words = trim(fields[2]); !words.empty()) hand.own_task = std::string(words);
  }
  return hand;
}

std::string match_form(std::string_view text) {
  // Lower case, with every character that is not a letter or a digit as a
  // blank; ASCII, nearly all of what requests hold, takes the short road.
  std::string spaced;
  spaced.reserve(text.size());
  std::string lowered;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      char c = static_cast<char>(byte);
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      spaced.push_back(kept ? c : ' ');
      ++pos;
      continue;
    }
    lowered.clear();
    append_lower(lowered, next_code_point(text, pos));
    for_each_code_point(lowered, [&](char32_t c) {
      if (is_letter_or_digit(c))
        append_utf8(spaced, c);
      else
        spaced.push_back(' ');
    });
  }
  std::vector<std::string_view> words;
  std::string_view rest(spaced);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    words.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  std::size_t first = 0;
  if (words.size() >= 2 && words[0] == "hey" && words[1] == "sorvel") first = 2;
  if (first < words.size() && words[first] == "sorvel") ++first;
  std::string out;
  for (std::size_t i = first; i < words.size(); ++i) {
    if (!out.empty()) out.push_back(' ');
    out += words[i];
  }
  return out;
}

std::string seconds_or_dash(std::optional<float> seconds) {
  if (!seconds) return std::string(dash);
  return fmt::format("{:.1f}", *seconds);
}

std::string times_report(const HandTimes& hand, const std::vector<TimesRow>& rows,
                         const std::optional<std::string>& since) {
  const bool split = since.has_value();
  std::unordered_map<std::string, std::uint64_t> task_forms;
  for (std::size_t i = std::size(test_tasks); i > 0; --i) task_forms[match_form(test_tasks[i - 1])] = i;
  const std::string own_form = hand.own_task ? match_form(*hand.own_task) : std::string();

  std::map<std::pair<std::uint64_t, std::string>, std::vector<const TimesRow*>> task_groups;
  std::map<std::string, std::vector<const TimesRow*>> brain_groups;
  for (const TimesRow& row : rows) {
    brain_groups[row.brain].push_back(&row);
    const std::string form = match_form(row.request);
    if (form.empty()) continue;
    std::optional<std::uint64_t> task;
    if (auto it = task_forms.find(form); it != task_forms.end()) task = it->second;
    if (!task && hand.own_task && form == own_form) task = 12;
    if (task) task_groups[{*task, row.brain}].push_back(&row);
  }

  auto by_hand = [&](std::uint64_t task) -> std::optional<float> {
    auto it = hand.seconds.find(task);
    if (it == hand.seconds.end()) return std::nullopt;
    return it->second;
  };

  std::string out = "## Test tasks\n\n";
  if (split)
    out +=
        "Before " + *since + " \u2192 from " + *since + " on. Times are middle values of finished tries.\n\n";
  else
    out += "Times are middle values of finished tries.\n\n";
  out +=
      "| # | By hand (s) | Brain | Tries | First action (s) | Whole (s) | Replies | Correct | Faster than by "
      "hand |";
  out += split ? " Change |\n" : "\n";
  out += "|---|---|---|---|---|---|---|---|---|";
  out += split ? "---|\n" : "\n";
  bool tried[13] = {};
  for (const auto& [key, group] : task_groups) {
    const auto& [task, brain] = key;
    tried[task] = true;
    const SplitStats stats = split_stats(group, since);
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} | {} |", task, seconds_or_dash(by_hand(task)),
                       brain, tries_text(stats.after), seconds_or_dash(stats.after.first_action),
                       before_after_text(stats, split), seconds_or_dash(stats.after.replies),
                       correct_text(stats.after), faster_text(by_hand(task), stats.after.all));
    out += split ? " " + change_word(stats) + " |\n" : "\n";
  }
  std::string untried;
  for (std::uint64_t task = 1; task <= 12; ++task) {
    if (tried[task]) continue;
    if (!untried.empty()) untried += ", ";
    untried += std::to_string(task);
  }
  if (!untried.empty()) out += "\nNot tried yet: " + untried + ".\n";
  if (hand.seconds.empty()) out += "No times by hand yet: write them in hand-times.csv in Sorvel's folder.\n";

  out += "\n## Every request, by brain\n\n";
  out += "| Brain | Tries | First action (s) | Whole (s) | Replies | List of things (ms) |";
  out += split ? " Change |\n" : "\n";
  out += "|---|---|---|---|---|---|";
  out += split ? "---|\n" : "\n";
  for (const auto& [brain, group] : brain_groups) {
    const SplitStats stats = split_stats(group, since);
    const std::string list = stats.after.list ? fmt::format("{:.0f}", *stats.after.list) : std::string(dash);
    out += fmt::format("| {} | {} | {} | {} | {} | {} |", brain, tries_text(stats.after),
                       seconds_or_dash(stats.after.first_action), before_after_text(stats, split),
                       seconds_or_dash(stats.after.replies), list);
    out += split ? " " + change_word(stats) + " |\n" : "\n";
  }
  if (rows.empty()) out += "\nNo task times yet: use Sorvel, and each request is written down.\n";
  return out;
}

Result<std::string> times_command(const Platform& platform, const std::vector<std::string>& words) {
  std::optional<std::string> since;
  if (words.size() == 2 && words[0] == "--since" && is_date_text(words[1]))
    since = words[1];
  else if (!words.empty())
    return fail(std::string(usage));
  const std::optional<std::filesystem::path> folder = platform.roaming_data_dir();
  if (!folder) return fail("I cannot find Sorvel's folder.");

  std::string opening;
  HandTimes hand;
  const std::filesystem::path hand_file = *folder / "hand-times.csv";
  auto hand_text = read_whole_file(hand_file);
  if (hand_text) {
    hand = parse_hand_times(*hand_text);
  } else if (hand_text.error().kind == FileError::Kind::NotFound) {
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    // Made only where nothing lies, so a file that appears meanwhile is kept.
    if (write_new_file(hand_file, first_run_hand_times))
      opening =
          "Made " + path_to_utf8(hand_file) + " for your times by hand. Fill it in and run this again.\n\n";
  } else {
    opening = "I could not read hand-times.csv, so your times by hand are left out.\n\n";
  }

  std::vector<std::filesystem::path> files = task_times_files(*folder);
  std::sort(files.begin(), files.end());
  return opening + times_report(hand, read_times_rows(files), since);
}

}  // namespace sorvel

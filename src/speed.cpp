#include "speed.h"

#include <fmt/format.h>

#include <system_error>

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
  const std::optional<std::filesystem::path> folder = platform.roaming_data_dir();
  if (!folder) return;
  const std::uint64_t now = platform.unix_time();
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  const std::filesystem::path file = *folder / "task-times.csv";

  constexpr std::size_t buffer = 8192;
  if (auto start = read_file_start(file, buffer)) {
    std::string_view first(*start);
    const std::size_t feed = first.find('\n');
    const bool whole_line = feed != std::string_view::npos || start->size() <= buffer;
    if (feed != std::string_view::npos) first = first.substr(0, feed + 1);
    // A line longer than the buffer differs from the header whatever it holds.
    const bool readable = !whole_line || is_valid_utf8(first);
    if (readable && (!whole_line || trim_end(first) != task_times_header)) {
      std::string stamp = utc_time_text(now);
      for (char& c : stamp)
        if (c == ' ' || c == ':') c = '-';
      (void)move_file_new_name(file, *folder / path_from_utf8("task-times-before-" + stamp + ".csv"));
    }
  }
  std::string text;
  if (!std::filesystem::exists(file, ignored)) {
    text += task_times_header;
    text += '\n';
  }
  text += task_times_line(row, now);
  (void)append_to_file(file, text);
}

}  // namespace sorvel

#pragma once
// task-times.csv: one row for every finished request and file job, the
// material of the `times` report. A file begun under another header is set
// aside whole, so one file never mixes two column layouts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

inline constexpr std::string_view task_times_header =
    "time (UTC),brain,request,first action (s),all (s),replies,ended,picture,list (ms),correct";

struct TaskTimes {
  std::optional<std::uint32_t> picture;
  Duration all{0};
  std::optional<Duration> first_action;
  std::optional<Duration> list;
  std::string_view brain;
  std::string_view request;
  std::string_view ended;
  std::uint32_t replies = 0;
};

// "YYYY-MM-DD HH:MM:SS" of the seconds since 1970, UTC.
std::string utc_time_text(std::uint64_t unix_seconds);

// The row's line, its line feed included, written at that moment.
std::string task_times_line(const TaskTimes& row, std::uint64_t unix_seconds);

// Appends the row; every failure is swallowed, so the caller's history record
// never waits on this file. A row that cannot be appended (a spreadsheet
// holding the file open) is kept and goes out in front of the next one.
void write_task_times(const Platform& platform, const TaskTimes& row);

// Writes the rows still kept from failed appends; the app run calls it as it
// ends so that they are not lost with the process.
void flush_task_times(const Platform& platform);

// How many kept rows wait for the file, for tests.
std::size_t task_times_waiting();

// The `times` report.

struct HandTimes {
  std::map<std::uint64_t, float> seconds;
  std::optional<std::string> own_task;  // the words of task 12
};

enum class Correct { NotStated, Yes, No };

struct TimesRow {
  std::string time;
  std::string brain;
  std::string request;
  std::string ended;
  std::optional<float> first_action;
  std::optional<float> all;
  std::optional<float> replies;
  std::optional<float> list;
  Correct correct = Correct::NotStated;
};

// Column positions of one file's header; the first three are always there.
struct TimesColumns {
  std::size_t time = 0, brain = 0, request = 0;
  std::optional<std::size_t> first_action, all, replies, ended, list, correct;
};

std::vector<std::string> split_csv_fields(std::string_view line);
std::vector<std::filesystem::path> task_times_files(const std::filesystem::path& data_folder);
std::vector<TimesRow> read_times_rows(const std::vector<std::filesystem::path>& files);
// The rows of one file's text: a byte-order mark is skipped and bytes that are
// not UTF-8 read as U+FFFD.
std::vector<TimesRow> times_rows_of_text(std::string_view text);
TimesRow parse_times_row(std::string_view line, const TimesColumns& columns);
HandTimes parse_hand_times(std::string_view text);
std::string match_form(std::string_view text);
std::string seconds_or_dash(std::optional<float> seconds);

// The report over the rows; `since` splits them when given.
std::string times_report(const HandTimes& hand, const std::vector<TimesRow>& rows,
                         const std::optional<std::string>& since);

// The whole command: the report text, or the usage or folder sentence.
[[nodiscard]] Result<std::string> times_command(const Platform& platform,
                                                const std::vector<std::string>& words);

}  // namespace sorvel

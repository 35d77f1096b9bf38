#pragma once
// task-times.csv: one row for every finished request and file job, the
// material of the `times` report. A file begun under another header is set
// aside whole, so one file never mixes two column layouts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// never waits on this file.
void write_task_times(const Platform& platform, const TaskTimes& row);

}  // namespace sorvel

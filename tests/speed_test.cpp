#include "speed.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;

const std::string header = std::string(task_times_header) + "\n";
// 2025-03-07 14:05:09 UTC.
constexpr std::uint64_t moment = 1741356309;

TEST(TaskTimesLine, EachColumnAsTheReportReadsIt) {
  struct Case {
    TaskTimes row;
    std::string line;
  } cases[] = {
      {TaskTimes{std::nullopt, 1s + 200ms, std::nullopt, std::nullopt, "memory", "remember that x",
                 "finished", 0},
       "2025-03-07 14:05:09,memory,\"remember that x\",,1.2,0,finished,,,\n"},
      {TaskTimes{1280, 1s + 950ms, 3400ms, 1999999ns, "claude quick>clever", "open it", "stopped", 7},
       "2025-03-07 14:05:09,claude quick>clever,\"open it\",3.4,2.0,7,stopped,1280,1,\n"},
      {TaskTimes{std::nullopt, 0s, std::nullopt, std::nullopt, "instant", "=1+1", "finished", 0},
       "2025-03-07 14:05:09,instant,\"'=1+1\",,0.0,0,finished,,,\n"},
      {TaskTimes{std::nullopt, 0s, std::nullopt, std::nullopt, "instant", "a=b\r\nsay \"hi\"", "finished", 0},
       "2025-03-07 14:05:09,instant,\"a=b  say \"\"hi\"\"\",,0.0,0,finished,,,\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(task_times_line(c.row, moment), c.line);
  for (const char* lead : {"-x", "+x", "@x"})
    EXPECT_NE(task_times_line(TaskTimes{.request = lead}, moment).find(std::string("\"'") + lead),
              std::string::npos);
  EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00:00");
  EXPECT_EQ(utc_time_text(951782400), "2000-02-29 00:00:00");
}

TEST(WriteTaskTimes, TheFileKeepsOneHeaderAndSetsOtherFilesAside) {
  const std::string row = "2025-03-07 14:05:09,memory,\"r\",,0.0,0,finished,,,\n";
  const std::string aside = "task-times-before-2025-03-07-14-05-09.csv";
  struct Case {
    std::optional<std::string> before;  // none: no file
    std::string after;
    std::optional<std::string> set_aside;
  } cases[] = {
      {std::nullopt, header + row, std::nullopt},
      {std::string(task_times_header) + "\r\nold\n", std::string(task_times_header) + "\r\nold\n" + row,
       std::nullopt},
      {"", header + row, ""},
      {"time,brain,request\nold\n", header + row, "time,brain,request\nold\n"},
      {"\xff\xfe bad\nold\n", "\xff\xfe bad\nold\n" + row, std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder data("times");
    FakePlatform platform;
    platform.roaming_dir = data.path() / "Sorvel";
    platform.unix_seconds = moment;
    if (c.before) {
      std::filesystem::create_directories(*platform.roaming_dir);
      put_file(*platform.roaming_dir / "task-times.csv", *c.before);
    }
    write_task_times(platform, TaskTimes{.brain = "memory", .request = "r", .ended = "finished"});
    EXPECT_EQ(file_text(*platform.roaming_dir / "task-times.csv"), c.after);
    const auto set_aside = *platform.roaming_dir / aside;
    EXPECT_EQ(std::filesystem::exists(set_aside), c.set_aside.has_value());
    if (c.set_aside) EXPECT_EQ(file_text(set_aside), *c.set_aside);
  }
}

}  // namespace
}  // namespace sorvel::testing

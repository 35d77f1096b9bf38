// task-times.csv and the doctor against the real system (Wine): rows written
// while a spreadsheet holds the file without write sharing reach it in order
// once it is let go, and two doctors at once share the one platform safely.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "doctor.h"
#include "speed.h"
#include "support/captured_console.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/temp_folder.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::file_text;

TEST(WindowsTaskTimes, RowsWrittenWhileTheFileIsHeldFollowInOrder) {
  testing::TempFolder temp("times");
  testing::FakePlatform platform;
  platform.roaming_dir = temp.path();
  platform.unix_seconds = 1741356309;
  const auto file = temp.path() / L"task-times.csv";
  write_task_times(platform, TaskTimes{.brain = "instant", .request = "one", .ended = "finished"});
  {
    // A spreadsheet reads it and lets others read, but nobody may write.
    UniqueHandle held(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    write_task_times(platform, TaskTimes{.brain = "instant", .request = "two", .ended = "finished"});
    write_task_times(platform, TaskTimes{.brain = "instant", .request = "three", .ended = "stopped"});
    EXPECT_EQ(task_times_waiting(), 2u);
  }
  write_task_times(platform, TaskTimes{.brain = "instant", .request = "four", .ended = "finished"});
  EXPECT_EQ(task_times_waiting(), 0u);
  EXPECT_EQ(file_text(file), std::string(task_times_header) +
                                 "\n"
                                 "2025-03-07 14:05:09,instant,\"one\",,0.0,0,finished,,,\n"
                                 "2025-03-07 14:05:09,instant,\"two\",,0.0,0,finished,,,\n"
                                 "2025-03-07 14:05:09,instant,\"three\",,0.0,0,stopped,,,\n"
                                 "2025-03-07 14:05:09,instant,\"four\",,0.0,0,finished,,,\n");
}

TEST(WindowsDoctor, TwoAtOnceBothGiveEveryRowInOrder) {
  testing::TempFolder roaming("doctor-roaming"), local("doctor-local");
  testing::ScopedEnv roaming_env("APPDATA", path_to_utf8(roaming.path()));
  testing::ScopedEnv local_env("LOCALAPPDATA", path_to_utf8(local.path()));
  PlatformPtr platform = make_windows_platform();
  testing::CapturedConsole first, second;
  std::thread other([&] { (void)run_doctor(platform, true, second); });
  EXPECT_TRUE(run_doctor(platform, true, first));
  other.join();
  for (const std::string& out : {first.out_text, second.out_text}) {
    const nlohmann::json rows = nlohmann::json::parse(out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << out;
    ASSERT_EQ(rows.size(), 14u);
    // A check may run past its three seconds on a loaded machine; each row
    // still has its place, its verdict and its words.
    const auto checks = doctor_checks();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["part"], std::string(checks[i].name));
      EXPECT_TRUE(rows[i]["fine"].is_boolean());
      EXPECT_FALSE(rows[i]["words"].get<std::string>().empty());
    }
  }
}

}  // namespace
}  // namespace sorvel

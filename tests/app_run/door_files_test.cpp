#include "app_run/door_files.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_folder.h"
#include "system/files.h"
#include "system/program.h"

namespace sorvel::testing {
namespace {

bool is_token(const std::string& t) {
  if (t.size() != 32) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string read(const std::filesystem::path& p) {
  return read_whole_file(p).value_or("<unreadable>");
}

bool on_disk(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

TEST(DoorFiles, TheLineIsThePortASpaceAndTheSecret) {
  const std::string secret = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(door_file_line(49152, secret), "49152 " + secret);
  EXPECT_EQ(door_file_line(1, secret), "1 " + secret);
  EXPECT_EQ(door_file_line(65535, secret), "65535 " + secret);
}

TEST(DoorFiles, EachFileGetsItsOwnSecretFromTheSystem) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto secrets = draw_door_secrets();
    ASSERT_TRUE(secrets.has_value()) << secrets.error();
    EXPECT_TRUE(is_token(secrets->mcp_client)) << secrets->mcp_client;
    EXPECT_TRUE(is_token(secrets->addon)) << secrets->addon;
    seen.insert(secrets->mcp_client);
    seen.insert(secrets->addon);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(DoorFiles, NoRandomNumbersStopsTheDoor) {
  for (int failing_call : {1, 2}) {
    SCOPED_TRACE(failing_call);
    int calls = 0;
    auto secrets = draw_door_secrets([&]() -> Result<std::string> {
      if (++calls == failing_call) return fail("BCrypt said no.");
      return std::string(32, 'a');
    });
    ASSERT_FALSE(secrets.has_value());
    EXPECT_EQ(secrets.error(), "The system gave me no random numbers.");
  }
}

TEST(PageSecrets, NoRandomNumbersMeansNoPageAndSaysWhy) {
  int calls = 0;
  auto drawn = draw_page_secrets([&]() -> Result<std::string> { return std::string(1, 'a' + calls++); });
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->secret, "a");
  EXPECT_EQ(drawn->key, "b");
  for (int failing_call : {1, 2}) {
    SCOPED_TRACE(failing_call);
    calls = 0;
    auto secrets = draw_page_secrets([&]() -> Result<std::string> {
      if (++calls == failing_call) return fail("BCrypt said no.");
      return std::string(32, 'a');
    });
    ASSERT_FALSE(secrets.has_value());
    EXPECT_EQ(secrets.error(), "The app window is not served, because no secret could be made for it.");
  }
}

TEST(DoorFiles, WritesBothFilesWholeAndGuardsThem) {
  TempFolder dir("door");
  const auto data = dir.path() / "Roaming" / "Sorvel";  // not there yet
  const DoorSecrets secrets{std::string(32, '1'), std::string(32, '2')};
  const auto door = data / "door.txt";
  const auto addon = data / "add-on-door.txt";
  const std::string pid_line = "\npid " + std::to_string(own_process_id());
  {
    FileGuard guard;
    ASSERT_TRUE(write_door_files(data, 50123, secrets, guard).has_value());
    EXPECT_EQ(read(door), "50123 " + secrets.mcp_client + pid_line);
    EXPECT_EQ(read(addon), "50123 " + secrets.addon + pid_line);
    ASSERT_EQ(guard.entries().size(), 2u);
    EXPECT_EQ(guard.entries()[0].path, door);
    EXPECT_EQ(guard.entries()[1].path, addon);
    // The person rewrites door.txt while the app runs: it stays.
    ASSERT_TRUE(write_file_flushed(door, "50123 mine").has_value());
  }
  EXPECT_EQ(read(door), "50123 mine");
  EXPECT_FALSE(on_disk(addon));
}

TEST(DoorFiles, TheStartReplacesWhatAKilledRunLeft) {
  TempFolder dir("door");
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data);
  for (const char* name : {"door.txt", "add-on-door.txt"})
    ASSERT_TRUE(write_file_flushed(data / name, "40000 " + std::string(32, '9') + "\npid 1"));
  FileGuard guard;
  ASSERT_TRUE(write_door_files(data, 50123, DoorSecrets{std::string(32, '1'), std::string(32, '2')}, guard));
  const std::string pid_line = "\npid " + std::to_string(own_process_id());
  EXPECT_EQ(read(data / "door.txt"), "50123 " + std::string(32, '1') + pid_line);
  EXPECT_EQ(read(data / "add-on-door.txt"), "50123 " + std::string(32, '2') + pid_line);
}

TEST(DoorFiles, AFailedWriteTakesBackWhatWasWritten) {
  TempFolder dir("door");
  const DoorSecrets secrets{std::string(32, '1'), std::string(32, '2')};

  // add-on-door.txt cannot be written: door.txt goes again.
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data / "add-on-door.txt");
  FileGuard guard;
  auto written = write_door_files(data, 50123, secrets, guard);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "My tool server could not start.");
  EXPECT_FALSE(on_disk(data / "door.txt"));
  EXPECT_TRUE(guard.entries().empty());

  // The data folder is a file: nothing can be written.
  const auto blocked = dir.path() / "blocked";
  ASSERT_TRUE(write_file_flushed(blocked, "x").has_value());
  written = write_door_files(blocked, 50123, secrets, guard);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "My tool server could not start.");
  EXPECT_EQ(read(blocked), "x");
}

}  // namespace
}  // namespace sorvel::testing

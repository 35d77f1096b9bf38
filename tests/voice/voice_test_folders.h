#pragma once
// A FakePlatform whose local and roaming data folders are fresh temporary
// folders, removed again when the test ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "text.h"

namespace sorvel::testing {

class VoiceFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    local = root / path_from_utf8("local");
    roaming = root / path_from_utf8("roaming");
    std::filesystem::create_directories(local);
    std::filesystem::create_directories(roaming);
    platform.local_dir = local;
    platform.roaming_dir = roaming;
  }


  // Writes the file, making its folders first.
  static void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(write_file_flushed(path, text)) << path_to_utf8(path);
  }

  TempFolder temp{"voice"};
  std::filesystem::path root;
  std::filesystem::path local;
  std::filesystem::path roaming;
  FakePlatform platform;
};

}  // namespace sorvel::testing

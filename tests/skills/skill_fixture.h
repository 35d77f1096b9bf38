#pragma once
// A skills folder of its own for each test, with small helpers to put files
// in it and read them back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "skills/store.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {

// A Bengali word: letters, none of them ASCII.
inline constexpr const char* bengali_photo = "\xE0\xA6\xAB\xE0\xA6\x9F\xE0\xA7\x8B";

class SkillsTest : public ::testing::Test {
 protected:
  SkillsTest() { store_.folder = temp_.path() / "skills"; }

  std::filesystem::path skills() const { return *store_.folder; }

 public:
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

 protected:
  // A skill folder written by hand, as a person or an older Sorvel left it.
  void put_skill(const std::string& id, const std::string& json, const std::string& guide = "",
                 const std::string& taste = "") {
    put(skills() / path_from_utf8(id) / "skill.json", json);
    if (!guide.empty()) put(skills() / path_from_utf8(id) / "guide.md", guide);
    if (!taste.empty()) put(skills() / path_from_utf8(id) / "taste.md", taste);
  }

  TempFolder temp_{"skills"};
  SkillStore store_;
};

}  // namespace sorvel::testing

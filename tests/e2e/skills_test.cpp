// The ready-made skills as a first start puts them into a real data folder,
// and a second start that leaves every byte as it was.
#include <gtest/gtest.h>

#include <map>

#include "system/files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      out[path_to_utf8(fs::relative(entry.path(), folder))] =
          read_whole_file(entry.path()).value_or("<unread>");
  return out;
}

TEST(ReadyMadeSkillsRun, AFirstStartPlacesThemAndASecondChangesNothing) {
  TempFolder roaming{"skills-roaming"};
  TempFolder local{"skills-local"};
  ScopedEnv roaming_env("APPDATA", path_to_utf8(roaming.path()));
  ScopedEnv local_env("LOCALAPPDATA", path_to_utf8(local.path()));
  const fs::path sorvel = testing::beside_this_program(L"sorvel.exe");
  const fs::path skills = roaming.path() / L"Sorvel" / L"skills";

  testing::ProgramRun first = testing::run_program(sorvel, L"do \"hello\"");
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_EQ(read_whole_file(skills / L"ready-made.json").value_or(""),
            R"(["figma","photoshop","google-sheets"])");
  EXPECT_EQ(read_whole_file(skills / L"photoshop" / L"guide.md").value_or("").size(), 1764u);
  EXPECT_EQ(read_whole_file(skills / L"google-sheets" / L"guide.md").value_or("").size(), 1642u);
  for (const wchar_t* id : {L"figma", L"photoshop", L"google-sheets"}) {
    const std::string json = read_whole_file(skills / id / L"skill.json").value_or("");
    EXPECT_NE(json.find("\"on\": false"), std::string::npos) << json;
    EXPECT_FALSE(fs::exists(skills / id / L"taste.md"));
  }
  const auto placed = snapshot(skills);
  EXPECT_EQ(placed.size(), 7u);

  fs::remove_all(skills / L"photoshop");
  testing::ProgramRun second = testing::run_program(sorvel, L"do \"hello\"");
  EXPECT_EQ(second.exit_code, 0u) << second.err;
  auto expected = placed;
  std::erase_if(expected, [](const auto& kv) { return kv.first.starts_with("photoshop"); });
  EXPECT_EQ(snapshot(skills), expected);
}

}  // namespace
}  // namespace sorvel

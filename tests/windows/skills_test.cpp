// The skills folder against real Windows files: a guide held open by an
// editor, and links from the Linux side that a delete must never follow.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "skills/ready_made.h"
#include "skills/store.h"
#include "system/digest.h"
#include "system/env.h"
#include "system/files.h"
#include "system/windows/unique_handle.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(WindowsSkillsTest, AGuideHeldOpenIsLeftAloneUntilReleased) {
  TempFolder temp{"skills-open"};
  SkillStore store;
  store.folder = temp.path() / L"skills";
  const std::string older = "Paint, an older guide.\n\n## Always\n- Old advice.\n";
  const std::string current = "Paint, the current guide.\n\n## Always\n- New advice.\n";
  const std::vector<ReadyMadeSkill> table = {
      {"paint", "Paint", {"paint"}, {}, current, {sha256_hex(older).value()}, false}};
  const fs::path guide = *store.folder / L"paint" / L"guide.md";
  fs::create_directories(guide.parent_path());
  ASSERT_TRUE(write_file_flushed(*store.folder / L"ready-made.json", R"(["paint"])"));
  ASSERT_TRUE(write_file_flushed(*store.folder / L"paint" / L"skill.json", R"({"name":"Paint"})"));
  ASSERT_TRUE(write_file_flushed(guide, older));
  {
    // As an editor holds it: others may read, nobody may write or replace it.
    UniqueHandle held(CreateFileW(guide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    place_ready_made_skills(store, table);
    EXPECT_EQ(read_whole_file(guide).value_or("<unread>"), older);
  }
  place_ready_made_skills(store, table);
  EXPECT_EQ(read_whole_file(guide).value_or("<unread>"), current);
}

TEST(WindowsSkillsTest, DeletingAnOrdinarySkillRemovesItAll) {
  TempFolder temp{"skills-delete"};
  SkillStore store;
  store.folder = temp.path() / L"skills";
  Result<std::string> id = new_skill(store, "Paint", "mspaint");
  ASSERT_TRUE(id);
  ASSERT_TRUE(edit_skill(store, *id, std::nullopt, "bright"));
  fs::create_directories(*store.folder / L"paint" / L"more" / L"deeper");
  ASSERT_TRUE(write_file_flushed(*store.folder / L"paint" / L"more" / L"deeper" / L"note.txt", "n"));
  ASSERT_TRUE(delete_skill(store, "paint"));
  EXPECT_FALSE(fs::exists(*store.folder / L"paint"));
}

// The folder the link fixture made from the Linux side, as Wine sees it.
std::optional<fs::path> link_fixture_folder() {
  std::optional<std::string> linux_path = env_var("SORVEL_TEST_LINK_FOLDER");
  if (!linux_path || linux_path->empty()) return std::nullopt;
  std::string windows_path = "Z:" + *linux_path;
  std::ranges::replace(windows_path, '/', '\\');
  return path_from_utf8(windows_path);
}

// Runs only through its own ctest entry, after the fixture made the links.
TEST(WindowsSkillLinkFixture, DeletingRefusesLinksAndKeepsEverything) {
  std::optional<fs::path> base = link_fixture_folder();
  ASSERT_TRUE(base) << "needs the link fixture of its ctest entry";
  SkillStore store;
  store.folder = *base / L"skills";
  const fs::path target = *base / L"target";
  EXPECT_FALSE(is_link(*store.folder / L"by-folder" / L"guide.md"));
  EXPECT_FALSE(is_link(target));
  for (const auto& [id, link] : {std::pair{"by-folder", L"linked"}, std::pair{"by-file", L"linked.txt"}}) {
    const fs::path folder = *store.folder / path_from_utf8(id);
    EXPECT_TRUE(is_link(folder / link)) << id;
    EXPECT_EQ(delete_skill(store, id), fail("I could not delete it.")) << id;
    EXPECT_EQ(read_whole_file(folder / L"guide.md").value_or("<gone>"), "guide\n") << id;
    EXPECT_EQ(read_whole_file(folder / L"skill.json").value_or("<gone>"), "{}\n") << id;
    EXPECT_TRUE(fs::exists(folder / link)) << id;
  }
  // Emptying a taste that is a link deletes nothing.
  EXPECT_EQ(edit_skill(store, "by-taste", std::nullopt, ""), fail("I could not save it."));
  EXPECT_EQ(read_whole_file(target / L"keep.txt").value_or("<gone>"), "the person's file\n");
  EXPECT_EQ(read_whole_file(target / L"inner" / L"deep.txt").value_or("<gone>"), "deep\n");
}

}  // namespace
}  // namespace sorvel

#include "skills/ready_made.h"

#include <gtest/gtest.h>

#include "skills/prompt.h"
#include "skills/skill_fixture.h"
#include "system/digest.h"
#include "text.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::SkillsTest;

// Every file under the folder with its bytes, to compare two states whole.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      out[path_to_utf8(fs::relative(entry.path(), folder))] = SkillsTest::contents(entry.path());
  return out;
}

TEST(ReadyMadeGuidesTest, SizesLineEndsAndOwnFilter) {
  EXPECT_EQ(photoshop_guide.size(), 1764u);
  EXPECT_EQ(google_sheets_guide.size(), 1642u);
  EXPECT_NE(google_sheets_guide.find("open the address sheets.new. No clicks needed."),
            std::string_view::npos);
  for (const auto& record : ready_made_skills()) {
    EXPECT_EQ(record.guide.find('\r'), std::string_view::npos) << record.id;
    EXPECT_TRUE(record.guide.ends_with(".\n")) << record.id;
    // Each guide passes its own skill's check, so the person can save it as it is.
    EXPECT_TRUE(check_skill_text(record.guide, built_in_guide(record.id))) << record.id;
    EXPECT_EQ(built_in_guide(record.id), record.guide);
  }
  // Only the design syntax of the Figma guide trips the private-line test.
  std::vector<std::string> tripped;
  for (const auto& record : ready_made_skills())
    for (std::string_view line : skill_text_lines(record.guide))
      if (is_private_fact(line)) tripped.push_back(std::string(line.substr(0, 12)));
  EXPECT_EQ(tripped, (std::vector<std::string>{"  - page 300", "  - box 24 9"}));
  EXPECT_EQ(built_in_guide("my-figma"), "");
}

TEST_F(SkillsTest, AFirstStartPlacesTheThreeSwitchedOff) {
  place_ready_made_skills(store_);
  EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["figma","photoshop","google-sheets"])");
  EXPECT_EQ(
      contents(skills() / "figma" / "skill.json"),
      "{\n  \"apps\": [\n    \"figma\"\n  ],\n  \"design\": true,\n  \"name\": \"Figma\",\n  \"on\": false,\n"
      "  \"titles\": [\n    \"\xE2\x80\x93 figma\",\n    \"- figma\"\n  ]\n}");
  EXPECT_EQ(contents(skills() / "photoshop" / "skill.json"),
            "{\n  \"apps\": [\n    \"photoshop\"\n  ],\n  \"design\": true,\n  \"name\": \"Photoshop\",\n"
            "  \"on\": false,\n  \"titles\": []\n}");
  EXPECT_EQ(contents(skills() / "google-sheets" / "skill.json"),
            "{\n  \"apps\": [],\n  \"design\": false,\n  \"name\": \"Google Sheets\",\n  \"on\": false,\n"
            "  \"titles\": [\n    \"- google sheets\"\n  ]\n}");
  EXPECT_EQ(contents(skills() / "figma" / "guide.md"), figma_guide);
  EXPECT_EQ(contents(skills() / "photoshop" / "guide.md"), photoshop_guide);
  EXPECT_EQ(contents(skills() / "google-sheets" / "guide.md"), google_sheets_guide);
  EXPECT_EQ(snapshot(skills()).size(), 7u);  // no taste.md, no side file

  const auto first = snapshot(skills());
  place_ready_made_skills(store_);
  EXPECT_EQ(snapshot(skills()), first);
}

TEST_F(SkillsTest, ADeletedReadyMadeSkillStaysDeleted) {
  place_ready_made_skills(store_);
  ASSERT_TRUE(delete_skill(store_, "photoshop"));
  place_ready_made_skills(store_);
  EXPECT_FALSE(fs::exists(skills() / "photoshop"));
  EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["figma","photoshop","google-sheets"])");
}

TEST_F(SkillsTest, ALostListKeepsThePersonsSkills) {
  place_ready_made_skills(store_);
  ASSERT_TRUE(edit_skill(store_, "figma", "My own Figma notes.", "Rounded corners."));
  ASSERT_TRUE(set_skill_on(store_, "figma", true));
  ASSERT_TRUE(delete_skill(store_, "photoshop"));
  for (const std::string list : {"", "{", R"(["figma",3])", R"({"figma":true})"}) {
    if (list.empty()) {
      fs::remove(skills() / "ready-made.json");
    } else {
      put(skills() / "ready-made.json", list);
    }
    place_ready_made_skills(store_);
    EXPECT_EQ(contents(skills() / "figma" / "guide.md"), "My own Figma notes.") << list;
    EXPECT_EQ(contents(skills() / "figma" / "taste.md"), "Rounded corners.") << list;
    EXPECT_TRUE(read_skill_folder(skills() / "figma")->on) << list;
    // What was not there is written again, and the list is whole.
    EXPECT_EQ(contents(skills() / "photoshop" / "guide.md"), photoshop_guide) << list;
    EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["figma","photoshop","google-sheets"])") << list;
    ASSERT_TRUE(delete_skill(store_, "photoshop"));
  }
}

// A person's skill folder whose skill.json broke, with ready-made.json lost
// or broken too: only the settings are written anew.
TEST_F(SkillsTest, ABrokenSkillJsonIsKeptAsideAndTheGuideAndTasteStay) {
  const std::string guide = "My own Figma notes.\r\n\r\n## Always\n- Frames first.\n";
  const std::string taste = "Rounded corners, \xE2\x80\x9Csoft\xE2\x80\x9D shadows.";
  struct Case {
    const char* what;
    std::optional<std::string> list;
    std::optional<std::string> settings;
  };
  const std::vector<Case> cases = {
      {"a cut skill.json, no list", std::nullopt, "{\"apps\": [\"figma\"], \"on\": tr"},
      {"a cut skill.json, a cut list", R"(["figma")", "{\"apps\": [\"figma\"], \"on\": tr"},
      {"no skill.json, no list", std::nullopt, std::nullopt},
      {"a skill.json not in UTF-8, a list of the wrong kind", R"({"figma":true})", "{\"name\":\"\xff\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(skills());
    put(skills() / "figma" / "guide.md", guide);
    put(skills() / "figma" / "taste.md", taste);
    if (c.settings) put(skills() / "figma" / "skill.json", *c.settings);
    if (c.list) put(skills() / "ready-made.json", *c.list);
    place_ready_made_skills(store_);
    EXPECT_EQ(contents(skills() / "figma" / "guide.md"), guide);
    EXPECT_EQ(contents(skills() / "figma" / "taste.md"), taste);
    EXPECT_EQ(fs::exists(skills() / "figma" / "skill.broken.json"), c.settings.has_value());
    if (c.settings) EXPECT_EQ(contents(skills() / "figma" / "skill.broken.json"), *c.settings);
    const std::optional<Skill> figma = read_skill_folder(skills() / "figma");
    ASSERT_TRUE(figma.has_value());
    EXPECT_EQ(figma->name, "Figma");
    EXPECT_FALSE(figma->on);
    EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["figma","photoshop","google-sheets"])");
  }
  // A copy kept before is never written over.
  put(skills() / "figma" / "skill.json", "{");
  fs::remove(skills() / "ready-made.json");
  place_ready_made_skills(store_);
  EXPECT_EQ(contents(skills() / "figma" / "skill.broken.json"), "{\"name\":\"\xff\"}");
  EXPECT_EQ(contents(skills() / "figma" / "skill.broken 2.json"), "{");
  EXPECT_EQ(contents(skills() / "figma" / "guide.md"), guide);
}

TEST_F(SkillsTest, UnknownIdsInTheListStay) {
  put(skills() / "ready-made.json", R"(["old-one","photoshop"])");
  place_ready_made_skills(store_);
  EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["old-one","photoshop","figma","google-sheets"])");
  EXPECT_FALSE(fs::exists(skills() / "photoshop"));
}

TEST_F(SkillsTest, OnlyAnOlderBuiltInGuideIsRefreshed) {
  const std::string older = "Paint, an older guide.\n\n## Always\n- Old advice.\n";
  const std::string current = "Paint, the current guide.\n\n## Always\n- New advice.\n";
  std::vector<ReadyMadeSkill> table = {
      {"paint", "Paint", {"paint"}, {}, current, {sha256_hex(older).value()}, false}};
  put(skills() / "ready-made.json", R"(["paint"])");

  struct Case {
    std::string on_disk;
    bool refreshed;
  } cases[] = {
      {older, true},
      {"Paint, an older guide.\r\n\r\n## Always\r\n- Old advice.\r\n", true},  // an editor's CRLF
      {older + "- My own line.\n", false},
      {current, false},  // never compared with itself
  };
  for (const auto& c : cases) {
    put(skills() / "paint" / "guide.md", c.on_disk);
    put(skills() / "paint" / "skill.json", R"({"name":"Paint"})");
    place_ready_made_skills(store_, table);
    EXPECT_EQ(contents(skills() / "paint" / "guide.md"), c.refreshed ? current : c.on_disk) << c.on_disk;
    EXPECT_EQ(contents(skills() / "paint" / "skill.json"), R"({"name":"Paint"})");
  }
  EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["paint"])");
}

TEST_F(SkillsTest, AFileInTheWayIsTriedAgainNextStart) {
  put(skills() / "photoshop", "a file, not a folder");
  place_ready_made_skills(store_);
  EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["figma","google-sheets"])");
  EXPECT_EQ(contents(skills() / "photoshop"), "a file, not a folder");
  fs::remove(skills() / "photoshop");
  place_ready_made_skills(store_);
  EXPECT_EQ(contents(skills() / "ready-made.json"), R"(["figma","google-sheets","photoshop"])");
  EXPECT_EQ(contents(skills() / "photoshop" / "guide.md"), photoshop_guide);
}

TEST(ReadyMadeStoreTest, NoDataFolderWritesNothing) {
  SkillStore store;
  place_ready_made_skills(store);
  EXPECT_FALSE(store.folder);
}

}  // namespace
}  // namespace sorvel

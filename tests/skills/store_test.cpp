#include "skills/store.h"

#include <gtest/gtest.h>

#include <thread>

#include "skills/skill_fixture.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::SkillsTest;

constexpr const char* too_long = "That is too long. Keep it under 12,000 letters.";
constexpr const char* looks_private =
    "A line looks like a password, a key or a private number. Skills never keep those.";
constexpr const char* short_name = "Give the app a short name.";
constexpr const char* name_program =
    "Name the app's program, such as blender or figma. Its name is in Task Manager, under Details.";
constexpr const char* not_there = "That skill is not there any more.";
constexpr const char* not_kept = "Skills are not kept on this system.";

TEST_F(SkillsTest, NamesGiveIdsOrTheShortNameSentence) {
  struct Case {
    std::string name;
    std::string id;  // empty: refused
  } cases[] = {
      {"Photo Shop 2!", "photo-shop-2"},
      {"  --Big App--  ", "big-app"},
      {"!!! ???", ""},
      {testing::bengali_photo, ""},  // letters, but none of them ASCII
      {"Caf\xC3\xA9 Noir", "caf-noir"},
      {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(41, 'a'), ""},
  };
  for (const auto& c : cases) {
    Result<std::string> made = new_skill(store_, c.name, "app");
    if (c.id.empty()) {
      EXPECT_EQ(made, fail(short_name)) << c.name;
    } else {
      EXPECT_EQ(made, c.id) << c.name;
    }
  }
}

TEST_F(SkillsTest, ProgramNamesAreNormalisedOrRefused) {
  EXPECT_EQ(split_program_names("Figma.exe, blender"), (std::vector<std::string>{"figma", "blender"}));
  EXPECT_EQ(split_program_names("notepad.exe.exe"), (std::vector<std::string>{"notepad"}));
  EXPECT_EQ(split_program_names("FIGMA.EXE"), (std::vector<std::string>{"figma.exe"}));
  EXPECT_EQ(split_program_names(" ,, .exe "), (std::vector<std::string>{}));
  struct Case {
    std::string programs;
    bool accepted;
  } cases[] = {
      {"a..b", false},
      {"-x", false},
      {"", false},
      {"a/b", false},
      {"my$app", false},
      {std::string(61, 'p'), false},
      {std::string(60, 'p'), true},
      {"my_app-2.0", true},
      {"\xE0\xA6\xAB\xE0\xA6\x9F\xE0\xA7\x8B", true},  // Bengali letters count as letters
  };
  int n = 0;
  for (const auto& c : cases) {
    Result<std::string> made = new_skill(store_, "App " + std::to_string(++n), c.programs);
    if (c.accepted) {
      EXPECT_TRUE(made) << c.programs;
    } else {
      EXPECT_EQ(made, fail(name_program)) << c.programs;
    }
  }
}

TEST_F(SkillsTest, ReadingTakesWhatIsThereAndDefaultsTheRest) {
  put_skill("no-on", R"({"name":"No On","design":true})", "guide\n", "taste\n");
  put_skill("blank-name", R"({"name":"   ","on":true})");
  put_skill("apps", R"({"apps":[3,"","Figma.exe"," FIGMA.EXE ",null],"titles":["- Google Sheets",7]})");
  put_skill("bad-guide", R"({"name":"B"})", "caf\xE9\n", "fine\n");
  put_skill("Bad_Id", R"({"name":"Bad"})");
  put_skill("broken", R"({"name":)");
  fs::create_directories(skills() / "no-json");

  auto no_on = read_skill_folder(skills() / "no-on");
  ASSERT_TRUE(no_on);
  EXPECT_EQ(*no_on, (Skill{"no-on", "No On", {}, {}, "guide\n", "taste\n", true, false}));

  auto blank = read_skill_folder(skills() / "blank-name");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "blank-name");
  EXPECT_TRUE(blank->on);
  EXPECT_EQ(blank->guide, "");

  auto apps = read_skill_folder(skills() / "apps");
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->apps, (std::vector<std::string>{"figma", "figma.exe"}));
  EXPECT_EQ(apps->titles, (std::vector<std::string>{"- google sheets"}));

  auto bad_guide = read_skill_folder(skills() / "bad-guide");
  ASSERT_TRUE(bad_guide);
  EXPECT_EQ(bad_guide->guide, "");
  EXPECT_EQ(bad_guide->taste, "fine\n");

  EXPECT_FALSE(read_skill_folder(skills() / "Bad_Id"));
  EXPECT_FALSE(read_skill_folder(skills() / "broken"));
  EXPECT_FALSE(read_skill_folder(skills() / "no-json"));
  EXPECT_FALSE(read_skill_folder(skills() / "missing"));

  std::vector<std::string> listed;
  for (const auto& s : list_skills(store_)) listed.push_back(s.id);
  EXPECT_EQ(listed, (std::vector<std::string>{"apps", "bad-guide", "blank-name", "no-on"}));
}

TEST_F(SkillsTest, TextsAreCutAtTwelveThousandCharacters) {
  const std::string letter = "\xE0\xA6\x95";  // three bytes, one character
  std::string guide;
  for (int i = 0; i < 12005; ++i) guide += letter;
  put_skill("long", R"({})", guide);
  auto skill = read_skill_folder(skills() / "long");
  ASSERT_TRUE(skill);
  EXPECT_EQ(skill->guide.size(), 12000u * 3);
}

TEST_F(SkillsTest, EqualNamesKeepTheFolderListingOrder) {
  put_skill("zeta", R"({"name":"Banana"})");
  put_skill("apple-one", R"({"name":"apple"})");
  put_skill("apple-two", R"({"name":"Apple"})");
  std::vector<std::string> folder_order;
  for (const auto& entry : fs::directory_iterator(skills()))
    if (entry.path().filename() != "zeta") folder_order.push_back(path_to_utf8(entry.path().filename()));
  folder_order.push_back("zeta");
  std::vector<std::string> listed;
  for (const auto& s : list_skills(store_)) listed.push_back(s.id);
  EXPECT_EQ(listed, folder_order);
}

TEST(SkillTextTest, PrivateLinesLongTextsAndLineEnds) {
  const std::string letter = "\xE0\xA6\x95";
  std::string at_limit;
  for (int i = 0; i < 12000; ++i) at_limit += letter;
  struct Case {
    std::string text;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"my pin is here", looks_private},
      {"spinning wheel", nullptr},
      {"Call 555-123-4567", looks_private},
      {"Room 12 34 56 78", nullptr},
      {"C:\\Users\\me\\report2024finalversionB", nullptr},
      {"report2024finalversionB", looks_private},
      {"my api key is below", looks_private},
      {"", nullptr},
      {"fine line\r\nmy pin is here\r\n", looks_private},
      {"fine line\r\nanother\r\n", nullptr},
      {at_limit, nullptr},
      {at_limit + letter, too_long},
  };
  for (const auto& c : cases) {
    Done checked = check_skill_text(c.text);
    if (c.refusal) {
      EXPECT_EQ(checked, fail(c.refusal)) << c.text.substr(0, 60);
    } else {
      EXPECT_TRUE(checked) << c.text.substr(0, 60);
    }
  }
}

TEST_F(SkillsTest, TheBuiltInFigmaLinesPassOnlyInTheFigmaSkill) {
  const std::string page =
      "  - page 3000 0 1440 900 #F4F6FA: a new page, its X and Y on the canvas, width, height, "
      "colour. Always the first line of a new design. Use X 3000 for the first one and 2000 "
      "more for each later one.";
  const std::string changed =
      "  - page 3000 0 1440 901 #F4F6FA: a new page, its X and Y on the canvas, width, "
      "height, colour. Always the first line of a new design. Use X 3000 for the first one "
      "and 2000 more for each later one.";
  put_skill("figma", R"({"name":"Figma"})", "old\n");
  put_skill("my-figma", R"({"name":"My Figma"})", "old\n");
  const std::string guide = "My notes.\n\n## Always\n" + page + "\n";
  EXPECT_TRUE(edit_skill(store_, "figma", guide, std::nullopt));
  EXPECT_EQ(contents(skills() / "figma" / "guide.md"), "My notes.\n\n## Always\n" + page);
  EXPECT_EQ(edit_skill(store_, "figma", "## Always\n" + changed, std::nullopt), fail(looks_private));
  EXPECT_EQ(edit_skill(store_, "my-figma", guide, std::nullopt), fail(looks_private));
  // A taste is always tested, even in the figma skill.
  EXPECT_EQ(edit_skill(store_, "figma", std::nullopt, page), fail(looks_private));
  EXPECT_EQ(contents(skills() / "my-figma" / "guide.md"), "old\n");
}

TEST_F(SkillsTest, NewSkillWritesItsFilesAndRefusesATakenName) {
  Result<std::string> made =
      new_skill(store_, std::string("  Photo ") + testing::bengali_photo + "  ", "Photo.exe, ph\xC3\xB6to");
  ASSERT_EQ(made, "photo");
  EXPECT_EQ(contents(skills() / "photo" / "skill.json"),
            std::string("{\n  \"apps\": [\n    \"photo\",\n    \"ph\xC3\xB6to\"\n  ],\n  \"design\": false,\n"
                        "  \"name\": \"Photo ") +
                testing::bengali_photo + "\",\n  \"on\": true,\n  \"titles\": []\n}");
  EXPECT_EQ(contents(skills() / "photo" / "guide.md"),
            std::string("Photo ") + testing::bengali_photo +
                ".\n\n## Always\n- Write here what Sorvel should know about this app.");
  EXPECT_FALSE(fs::exists(skills() / "photo" / "taste.md"));
  EXPECT_EQ(new_skill(store_, "PHOTO", "x"), fail("There is a skill for PHOTO already."));
  put(skills() / "plain", "a file of that name");
  EXPECT_EQ(new_skill(store_, "Plain", "x"), fail("There is a skill for Plain already."));
}

TEST_F(SkillsTest, TwoThreadsMakingOneNameOneWins) {
  for (int round = 0; round < 20; ++round) {
    const std::string name = "Race " + std::to_string(round);
    Result<std::string> a, b;
    std::thread ta([&] { a = new_skill(store_, name, "race"); });
    std::thread tb([&] { b = new_skill(store_, name, "race"); });
    ta.join();
    tb.join();
    EXPECT_NE(a.has_value(), b.has_value()) << name;
    EXPECT_EQ(a.has_value() ? b : a, fail("There is a skill for " + name + " already."));
  }
}

TEST_F(SkillsTest, SwitchingRewritesOnlyTheSettings) {
  std::string guide;
  for (int i = 0; i < 13000; ++i) guide += "g";
  guide += "\xFF\xFE";  // not UTF-8, so it reads as empty
  const std::string taste = "taste \xC0\n";
  put_skill("paint", R"({"name":"Paint","apps":["mspaint"],"extra":1})", guide, taste);
  ASSERT_TRUE(set_skill_on(store_, "paint", true));
  EXPECT_EQ(contents(skills() / "paint" / "guide.md"), guide);
  EXPECT_EQ(contents(skills() / "paint" / "taste.md"), taste);
  EXPECT_EQ(contents(skills() / "paint" / "skill.json"),
            "{\n  \"apps\": [\n    \"mspaint\"\n  ],\n  \"design\": false,\n  \"name\": \"Paint\",\n"
            "  \"on\": true,\n  \"titles\": []\n}");
  ASSERT_TRUE(set_skill_on(store_, "paint", false));
  EXPECT_FALSE(read_skill_folder(skills() / "paint")->on);
}

TEST_F(SkillsTest, EditingWritesOnlyWhatWasGiven) {
  const std::string guide = std::string(13000, 'g') + "\n";
  put_skill("paint", R"({"name":"Paint"})", guide, "old taste");
  ASSERT_TRUE(edit_skill(store_, "paint", std::nullopt, "  bright colours \n"));
  EXPECT_EQ(contents(skills() / "paint" / "guide.md"), guide);
  EXPECT_EQ(contents(skills() / "paint" / "taste.md"), "bright colours");
  ASSERT_TRUE(edit_skill(store_, "paint", "\n  Paint.\n\n## Always\n- Ctrl+S saves.\n\n", std::nullopt));
  EXPECT_EQ(contents(skills() / "paint" / "guide.md"), "Paint.\n\n## Always\n- Ctrl+S saves.");
  EXPECT_EQ(contents(skills() / "paint" / "taste.md"), "bright colours");
  ASSERT_TRUE(edit_skill(store_, "paint", std::nullopt, " \n "));
  EXPECT_FALSE(fs::exists(skills() / "paint" / "taste.md"));
  EXPECT_EQ(read_skill_folder(skills() / "paint")->taste, "");
}

TEST_F(SkillsTest, ChangesOfMissingOrBadSkillsAreRefused) {
  put_skill("broken", "{");
  for (const std::string id : {"broken", "missing", "Bad_Id", "-x", "../skills", ""}) {
    EXPECT_EQ(set_skill_on(store_, id, true), fail(not_there)) << id;
    EXPECT_EQ(edit_skill(store_, id, "guide", std::nullopt), fail(not_there)) << id;
    EXPECT_EQ(delete_skill(store_, id), fail(not_there)) << id;
  }
  EXPECT_TRUE(fs::exists(skills() / "broken" / "skill.json"));
  // The text is checked before the skill is looked for.
  EXPECT_EQ(edit_skill(store_, "missing", "my pin is here", std::nullopt), fail(looks_private));
}

TEST(SkillStoreTest, WithoutADataFolderNothingIsKept) {
  SkillStore store;
  EXPECT_EQ(new_skill(store, "Paint", "mspaint"), fail(not_kept));
  EXPECT_EQ(set_skill_on(store, "paint", true), fail(not_kept));
  EXPECT_EQ(edit_skill(store, "paint", "guide", std::nullopt), fail(not_kept));
  EXPECT_EQ(delete_skill(store, "paint"), fail(not_kept));
  EXPECT_EQ(save_taste(store, "calm"), fail(not_kept));
  EXPECT_EQ(save_taste(store, "my pin is here"), fail(looks_private));
  EXPECT_TRUE(list_skills(store).empty());
  EXPECT_FALSE(skill_guide_path(store, "paint"));
}

TEST_F(SkillsTest, DeletingRemovesTheWholeFolder) {
  put_skill("paint", R"({"name":"Paint"})", "guide\n", "taste\n");
  put(skills() / "paint" / "pictures" / "one.png", "png");
  ASSERT_TRUE(delete_skill(store_, "paint"));
  EXPECT_FALSE(fs::exists(skills() / "paint"));
  EXPECT_TRUE(fs::exists(skills()));
}

TEST_F(SkillsTest, DeletingNeverReachesThroughALink) {
  const fs::path outside = temp_.path() / "outside";
  put(outside / "keep.txt", "the person's file");
  put_skill("by-folder", R"({"name":"A"})", "guide\n");
  put_skill("by-file", R"({"name":"B"})", "guide\n");
  fs::create_directory_symlink(outside, skills() / "by-folder" / "linked");
  fs::create_symlink(outside / "keep.txt", skills() / "by-file" / "linked.txt");
  for (const char* id : {"by-folder", "by-file"}) {
    EXPECT_EQ(delete_skill(store_, id), fail("I could not delete it.")) << id;
    EXPECT_EQ(contents(skills() / id / "guide.md"), "guide\n") << id;
  }
  put_skill("by-taste", R"({"name":"C"})", "guide\n");
  fs::create_symlink(outside / "keep.txt", skills() / "by-taste" / "taste.md");
  EXPECT_EQ(edit_skill(store_, "by-taste", std::nullopt, ""), fail("I could not save it."));
  EXPECT_TRUE(fs::is_symlink(skills() / "by-taste" / "taste.md"));
  EXPECT_EQ(contents(outside / "keep.txt"), "the person's file");
  EXPECT_TRUE(fs::is_symlink(skills() / "by-folder" / "linked"));
  EXPECT_TRUE(fs::is_symlink(skills() / "by-file" / "linked.txt"));
}

TEST_F(SkillsTest, TheGeneralTasteAndTheGuidePath) {
  ASSERT_TRUE(save_taste(store_, "  calm colours, big type \n"));
  EXPECT_EQ(contents(skills() / "taste.md"), "calm colours, big type");
  ASSERT_TRUE(save_taste(store_, ""));
  EXPECT_TRUE(fs::exists(skills() / "taste.md"));
  EXPECT_EQ(contents(skills() / "taste.md"), "");
  EXPECT_EQ(save_taste(store_, "card number below"), fail(looks_private));

  EXPECT_FALSE(skill_guide_path(store_, "paint"));
  put_skill("paint", R"({"name":"Paint"})", "guide\n");
  EXPECT_EQ(skill_guide_path(store_, "paint"), skills() / "paint" / "guide.md");
  EXPECT_FALSE(skill_guide_path(store_, "Paint"));
}

}  // namespace
}  // namespace sorvel

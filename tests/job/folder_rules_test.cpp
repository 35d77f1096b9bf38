#include "job/folder_rules.h"

#include <gtest/gtest.h>

#include "job/job_state.h"
#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/model_volume.h"

namespace sorvel {
namespace {

using Kind = EntryLook::Kind;
using testing::ModelVolume;

// A person's drive on the model volume, with Sorvel's data and the program
// folders where the platform says they are.
struct FolderRig {
  FolderRig() {
    for (const char* folder :
         {"C:\\Users\\me\\Downloads\\Trip", "C:\\Users\\me\\My Files", "C:\\Users\\me\\Work\\.Git\\x",
          "C:\\Users\\me\\Work\\git", "C:\\Users\\me\\AppData\\Roaming\\Sorvel\\jobs",
          "C:\\Users\\me\\AppData\\Roaming\\Other", "C:\\Users\\me\\AppData\\Local\\Tool",
          "C:\\Program Files\\App", "C:\\Windows", "Z:\\Shared\\Team"})
      volume.add(folder);
    volume.add("C:\\Users\\me\\notes.txt", Kind::File);
    volume.add("C:\\Users\\me\\Link", Kind::Link, "C:\\Users\\me\\Downloads");
    volume.add("C:\\Users\\me\\Via", Kind::Link, "C:\\Users\\me\\Work");
    platform.roaming_dir = path_from_utf8("C:\\Users\\me\\AppData\\Roaming\\Sorvel");
    platform.program_dirs = {path_from_utf8("C:\\Windows"), path_from_utf8("C:\\Program Files"),
                             path_from_utf8("C:\\Users\\me\\AppData\\Roaming"),
                             path_from_utf8("C:\\Users\\me\\AppData\\Local"), path_from_utf8("C:\\Missing")};
    platform.shell->folders[KnownFolder::Downloads] = path_from_utf8("C:\\Users\\me\\Downloads");
    platform.shell->folders[KnownFolder::Pictures] = path_from_utf8("C:\\Users\\me\\Pictures");
  }
  std::string check(std::string_view folder) {
    Result<std::filesystem::path> got = check_job_folder(platform, path_from_utf8(folder), volume);
    return got ? "ok " + path_to_utf8(*got) : got.error();
  }
  std::string find(std::string_view text) {
    std::optional<std::filesystem::path> got = find_job_folder(platform, text, volume);
    return got ? path_to_utf8(*got) : "none";
  }
  ModelVolume volume;
  testing::FakePlatform platform;
  testing::HostEnv profile{"USERPROFILE", "C:\\Users\\me"};
};

TEST(JobFolder, TheTenRulesInTheirOrder) {
  FolderRig rig;
  struct Case {
    std::string folder;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\me\\Nothing", "I cannot find that folder."},
      {"C:\\Users\\me\\Link", "That folder is a link to somewhere else, so a job may not use it."},
      {"C:\\Users\\me\\notes.txt", "That is a file, not a folder."},
      {"C:\\", "A job may not work on a whole drive. Name a folder in it."},
      {"Z:\\", "A job may not work on a whole drive. Name a folder in it."},
      {"Z:\\Shared\\Team", "A job may not work in a network folder: it has no Recycle Bin."},
      {"C:\\Users\\me\\Work\\.Git", "A job may not work in that folder."},
      {"C:\\Users\\me\\Work\\.git\\x", "A job may not work in that folder."},
      {"C:\\Users\\me\\Via\\.git", "A job may not work in that folder."},
      {"C:\\Users\\me", "A job may not work on your whole user folder. Name a folder in it, like Downloads."},
      {"C:\\Users", "A job may not work on your whole user folder. Name a folder in it, like Downloads."},
      {"C:\\Users\\me\\AppData\\Roaming\\Sorvel\\jobs", "A job may not work in Sorvel's own folder."},
      {"C:\\Users\\me\\AppData\\Roaming", "A job may not work in Sorvel's own folder."},
      {"C:\\Users\\me\\AppData\\Roaming\\Other",
       "A job may not work in a folder of the system or of programs."},
      {"C:\\Users\\me\\AppData\\Local\\Tool", "A job may not work in a folder of the system or of programs."},
      {"C:\\Program Files\\App", "A job may not work in a folder of the system or of programs."},
      {"C:\\Windows", "A job may not work in a folder of the system or of programs."},
      {"C:\\Users\\me\\Downloads", "ok C:\\Users\\me\\Downloads"},
      {"c:/users/ME/downloads/trip", "ok C:\\Users\\me\\Downloads\\Trip"},
      {"C:\\Users\\me\\Work\\git", "ok C:\\Users\\me\\Work\\git"},
      {"C:\\Users\\me\\My Files", "ok C:\\Users\\me\\My Files"},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.check(c.folder), c.answer) << c.folder;
  // A profile folder that is not there refuses nothing; the next rule
  // speaks.
  testing::HostEnv gone{"USERPROFILE", "C:\\Nobody"};
  EXPECT_EQ(rig.check("C:\\Users"), "A job may not work in Sorvel's own folder.");
}

TEST(JobFolder, TheLongestWrittenPathWinsOverAFolderWord) {
  FolderRig rig;
  struct Case {
    std::string text;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"sort C:\\Users\\me\\My Files, by date", "C:\\Users\\me\\My Files"},
      {"sort \"C:\\Users\\me\\My Files\" in downloads", "C:\\Users\\me\\My Files"},
      {"C:/Users/me/Downloads/Trip!", "C:/Users/me/Downloads/Trip"},
      {"sort xC:\\Users\\me\\My Files in pictures", "C:\\Users\\me\\Pictures"},
      {"sort \u0995C:\\Users\\me\\My Files", "none"},
      {"in C:\\Users\\me\\Link please", "none"},
      {"the photo folder", "none"},
      {"the download folder", "C:\\Users\\me\\Downloads"},
      {"my PICTURES and downloads", "C:\\Users\\me\\Pictures"},
      {"my pictures2", "none"},
      {"my videos", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.find(c.text), c.folder) << c.text;
  rig.platform.shell = nullptr;
  EXPECT_EQ(rig.find("downloads"), "none");
}

TEST(JobFolder, TextsAreCleanedAndLabelledForShowing) {
  EXPECT_EQ(clean_text("  a\tb\u200fc\u0085d  ", 100), "a bc d");
  EXPECT_EQ(clean_text(std::string(1200, 'x'), 1000).size(), 1000u);
  EXPECT_EQ(clean_text("abc  ", 4), "abc");
  // Every direction mark goes; the characters beside their ranges stay.
  for (const char* mark : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202C", "\u202E", "\u2066", "\u2069"})
    EXPECT_EQ(clean_text(std::string("a") + mark + "b", 100), "ab") << mark;
  for (const char* kept : {"\u061B", "\u200D", "\u2029", "\u202F", "\u2065", "\u206A"})
    EXPECT_EQ(clean_text(std::string("a") + kept + "b", 100), std::string("a") + kept + "b") << kept;
  EXPECT_EQ(folder_label(path_from_utf8("C:\\Users\\me\\Trip")), "Trip");
  EXPECT_EQ(folder_label(path_from_utf8("/")), "/");
  EXPECT_EQ(alnum_words("a-b c\u0995\u09be1 ,"), (std::vector<std::string>{"a", "b", "c\u0995\u09be1"}));
  EXPECT_TRUE(is_protected_name(".GIT"));
  EXPECT_TRUE(is_protected_name("$RECYCLE.BIN"));
  EXPECT_FALSE(is_protected_name("git"));
  EXPECT_EQ(display_path(path_from_utf8("\\\\?\\C:\\x")), path_from_utf8("C:\\x"));
  EXPECT_EQ(display_path(path_from_utf8("\\\\?\\UNC\\srv\\x")), path_from_utf8("\\\\?\\UNC\\srv\\x"));
}

}  // namespace
}  // namespace sorvel

#include "web/setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "settings.h"
#include "support/chrome_id.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/golden_files.h"
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "web/addon_key.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;

TEST(AddonFiles, TheManifestIsTheFixedTextAndItsKeyNamesTheHostsOrigin) {
  std::optional<std::string_view> golden = testing::golden_file("addon_manifest.json");
  ASSERT_TRUE(golden.has_value());
  const std::string manifest = addon_manifest();
  EXPECT_EQ(manifest, *golden);
  EXPECT_EQ(manifest.size(), 771u);

  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(manifest, nullptr, false);
  ASSERT_TRUE(parsed.is_object());
  std::vector<std::string> members;
  for (const auto& [name, value] : parsed.items()) members.push_back(name);
  EXPECT_EQ(members,
            (std::vector<std::string>{"manifest_version", "name", "version", "description", "key",
                                      "minimum_chrome_version", "permissions", "incognito", "background"}));
  EXPECT_EQ(parsed["version"], std::string(addon_version));

  std::optional<std::string> id = testing::chrome_id_of_key(parsed["key"].get<std::string>());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ("chrome-extension://" + *id + "/", addon_origin);
}

TEST(AddonFiles, TheHostFileIsCompactSortedAndKeepsThePathsLetters) {
  EXPECT_EQ(addon_host_file("C:\\Users\\অমিত রায়\\Sorvel\\sorvel.exe"),
            "{\"allowed_origins\":[\"chrome-extension://nigfaoomfpndeibjkbeibggcehilbacf/\"],"
            "\"description\":\"Sorvel, for its own Chrome add-on\",\"name\":\"com.sorvel.background\","
            "\"path\":\"C:\\\\Users\\\\অমিত রায়\\\\Sorvel\\\\sorvel.exe\",\"type\":\"stdio\"}");
}

#ifdef SORVEL_GOLDEN_DIR
TEST(AddonFiles, TheWorkerIsTheRepositorysFileByteForByte) {
  const fs::path source = fs::path(SORVEL_GOLDEN_DIR) / ".." / ".." / "src" / "web" / "worker.js";
  const std::string text = file_text(source);
  ASSERT_NE(text, "<missing>");
  EXPECT_EQ(addon_worker_js, text);
  EXPECT_NE(addon_worker_js.find("com.sorvel.background"), std::string_view::npos);
}
#endif

// A data folder of its own, with the add-on setting unset in the environment.
struct InstallPlace {
  InstallPlace() { platform_.roaming_dir = data_; }
  fs::path in_folder(const std::string& name) const { return folder_ / path_from_utf8(name); }

  testing::TempFolder temp_{"add-on"};
  const fs::path data_ = temp_.path() / "Sorvel";
  const fs::path folder_ = data_ / "Sorvel for Chrome";
  const fs::path program_ = temp_.path() / "Programs" / "sorvel.exe";
  testing::FakePlatform platform_;
  testing::HostEnv no_setting_{"SORVEL_ADD_ON", std::nullopt};
};

class InstallTest : public ::testing::Test, public InstallPlace {};

TEST(Install, EachFailureEndsTheInstallWithItsSentenceAndKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    std::function<void(InstallPlace&, std::optional<fs::path>&)> arrange;
    const char* sentence;
    std::vector<const char*> written;  // the add-on's files present afterwards
  };
  const std::vector<Case> cases = {
      {"no background",
       [](InstallPlace& t, auto&) { t.platform_.caps.background_built = false; },
       "Background is not built on this system yet.",
       {}},
      {"no data folder",
       [](InstallPlace& t, auto&) { t.platform_.roaming_dir.reset(); },
       "I could not write the add-on's files.",
       {}},
      {"folder is a file",
       [](InstallPlace& t, auto&) { put_file(t.folder_, "x"); },
       "I could not write the add-on's files.",
       {}},
      {"manifest blocked",
       [](InstallPlace& t, auto&) { fs::create_directories(t.in_folder("manifest.json")); },
       "I could not write the add-on's files.",
       {}},
      {"worker blocked",
       [](InstallPlace& t, auto&) { fs::create_directories(t.in_folder("worker.js")); },
       "I could not write the add-on's files.",
       {"manifest.json"}},
      {"program unknown",
       [](InstallPlace&, auto& program) { program.reset(); },
       "I cannot find my own program file.",
       {"manifest.json", "worker.js"}},
      {"program not Unicode",
       [](InstallPlace& t, auto& program) { program = t.temp_.path() / "sor\xEF\xBF\xBDvel.exe"; },
       "I cannot find my own program file.",
       {"manifest.json", "worker.js"}},
      {"host file blocked",
       [](InstallPlace& t, auto&) { fs::create_directories(t.in_folder("chrome-helper.json")); },
       "I could not write the add-on's files.",
       {"manifest.json", "worker.js"}},
      {"registry refused",
       [](InstallPlace& t, auto&) {
         t.platform_.addon_host_result = fail("Windows did not let me tell Chrome about the add-on.");
       },
       "Windows did not let me tell Chrome about the add-on.",
       {"manifest.json", "worker.js", "chrome-helper.json"}},
      {"settings unwritable",
       [](InstallPlace& t, auto&) { fs::create_directories(t.data_ / "settings.toml"); },
       "I could not remember that choice.",
       {"manifest.json", "worker.js", "chrome-helper.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallPlace t;
    std::optional<fs::path> program = t.program_;
    c.arrange(t, program);
    Result<fs::path> installed = install_chrome_add_on(t.platform_, program);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), c.sentence);
    for (const char* name : {"manifest.json", "worker.js", "chrome-helper.json"}) {
      const bool expected = std::find_if(c.written.begin(), c.written.end(), [&](const char* w) {
                              return std::string_view(w) == name;
                            }) != c.written.end();
      EXPECT_EQ(fs::is_regular_file(t.in_folder(name)), expected) << name;
    }
  }
}

TEST_F(InstallTest, AnInstallWritesTheThreeFilesRegistersTheHostAndTurnsTheSettingOn) {
  put_file(data_ / "settings.toml", "add_on = \"off\"\n");
  Result<fs::path> installed = install_chrome_add_on(platform_, program_);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, folder_);
  EXPECT_EQ(add_on_folder(platform_), folder_);
  EXPECT_EQ(file_text(in_folder("manifest.json")), addon_manifest());
  EXPECT_EQ(file_text(in_folder("worker.js")), addon_worker_js);
  EXPECT_EQ(file_text(in_folder("chrome-helper.json")), addon_host_file(path_to_utf8(program_)));
  EXPECT_EQ(read_bool_setting(platform_, "add_on"), true);

  // Again, from a program that moved: the same files but the new path, and
  // the registration asked for again (the platform writes only a change).
  const std::string settings = file_text(data_ / "settings.toml");
  const fs::path moved = temp_.path() / "Elsewhere" / "sorvel.exe";
  ASSERT_TRUE(install_chrome_add_on(platform_, moved).has_value());
  EXPECT_EQ(file_text(in_folder("manifest.json")), addon_manifest());
  EXPECT_EQ(file_text(in_folder("worker.js")), addon_worker_js);
  EXPECT_EQ(file_text(in_folder("chrome-helper.json")), addon_host_file(path_to_utf8(moved)));
  EXPECT_EQ(file_text(data_ / "settings.toml"), settings);
  const std::pair<std::string, fs::path> registration{"com.sorvel.background",
                                                      in_folder("chrome-helper.json")};
  EXPECT_EQ(platform_.addon_hosts, (std::vector{registration, registration}));
}

TEST_F(InstallTest, ASettingAlreadyOnIsNotWrittenAgain) {
  // A file written by hand, which a rewrite would change.
  put_file(data_ / "settings.toml", "add_on=\"on\"\n");
  ASSERT_TRUE(install_chrome_add_on(platform_, program_).has_value());
  EXPECT_EQ(file_text(data_ / "settings.toml"), "add_on=\"on\"\n");

  testing::TempFolder other{"add-on-env"};
  platform_.roaming_dir = other.path();
  testing::HostEnv on{"SORVEL_ADD_ON", "on"};
  ASSERT_TRUE(install_chrome_add_on(platform_, program_).has_value());
  EXPECT_FALSE(fs::exists(other.path() / "settings.toml"));
}

}  // namespace
}  // namespace sorvel

#include "brain/ready.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/bare_computer.h"
#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/api_keys.h"
#include "system/files.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using Kind = BrainChoice::Kind;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << "x";
}

// A computer with nothing on it: no programs on the search path, an empty
// home folder, no keys, no brain chosen and no models folder.
class BrainReady : public ::testing::Test {
 protected:
  BrainReady() { fake.roaming_dir = data.path(); }

  BrainList list() { return check_brain_ready(fake); }
  std::vector<BrainListEntry> locals() {
    BrainList all = list();
    return {all.begin() + 4, all.end()};
  }

  BareComputer bare;
  const TempFolder& bin = bare.bin;
  TempFolder data{"ready-data"}, models{"ready-models"};
  HostEnv private_mode{"SORVEL_PRIVATE", std::nullopt};
  FakePlatform fake;
};

TEST_F(BrainReady, NothingInstalledGivesTheFourSentences) {
  EXPECT_EQ(list(), (BrainList{
                        {Kind::ClaudeCode, "Claude Code is not installed."},
                        {Kind::Codex, "Codex is not installed."},
                        {Kind::Claude, "Add a Claude API key first."},
                        {Kind::GeminiLive, "Add a Gemini API key first."},
                    }));
  // Without the codex program no Codex home is made.
  EXPECT_FALSE(fs::exists(data.path() / "codex"));
}

TEST_F(BrainReady, EachCloudBrainReadyAndPrivateMode) {
  touch(bin.path() / "claude.exe");
  touch(bin.path() / "codex.exe");
  HostEnv key("ANTHROPIC_API_KEY", "sk-test-key-1234");
  fake.stored_keys[std::string(stored_key_name(ApiKeyKind::Gemini))] = "gemini-test-key";

  const fs::path codex_home = data.path() / "codex" / "home";
  BrainList got = list();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].problem,
            fmt::format("Codex needs its own sign-in for Sorvel, so it sees only Sorvel's tools. In cmd, run "
                        "once:\n    set CODEX_HOME={}\n    codex login",
                        path_to_utf8(codex_home)));
  EXPECT_TRUE(fs::is_regular_file(codex_home / "config.toml"));

  touch(codex_home / "auth.json");
  for (const BrainListEntry& entry : list()) EXPECT_TRUE(entry.ready()) << brain_choice_text(entry.choice);

  // Private mode stops every cloud brain, but a brain that cannot run keeps
  // its own reason.
  HostEnv on("SORVEL_PRIVATE", "on");
  fake.stored_keys.clear();
  got = list();
  EXPECT_EQ(got[0].problem, "Private mode is on.");
  EXPECT_EQ(got[1].problem, "Private mode is on.");
  EXPECT_EQ(got[2].problem, "Private mode is on.");
  EXPECT_EQ(got[3].problem, "Add a Gemini API key first.");
}

TEST_F(BrainReady, CodexHomeThatCannotBeWrittenGivesItsSentence) {
  touch(bin.path() / "codex.exe");
  touch(data.path() / "codex");  // a file where the folder must go
  EXPECT_EQ(list()[1].problem, "I could not write in my own folder.");
}

TEST_F(BrainReady, TheChosenModelFirstThenEachModelFolderOnce) {
  touch(models.path() / "b" / "model.gguf");
  touch(models.path() / "a" / "model.gguf");
  touch(models.path() / "a" / "mmproj-a.gguf");
  fs::create_directories(models.path() / "empty");
  touch(models.path() / "loose.gguf");
  TempFolder elsewhere{"ready-elsewhere"};
  touch(elsewhere.path() / "m" / "model.gguf");
  fs::create_directory_symlink(elsewhere.path() / "m", models.path() / "linked");

  HostEnv folder("SORVEL_MODELS_FOLDER", path_to_utf8(models.path()));
  // Chosen with a trailing separator: still the same folder as "b".
  HostEnv chosen("SORVEL_BRAIN", "local " + path_to_utf8(models.path() / "b") + "/");
  const std::vector<BrainListEntry> got = locals();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].choice, BrainChoice::local(models.path() / "b"));
  EXPECT_EQ(got[1].choice, BrainChoice::local(models.path() / "a"));
  EXPECT_TRUE(got[0].ready() && got[1].ready());

  const BrainList all = list();
  EXPECT_TRUE(brain_is_ready(all, BrainChoice::local(path_to_utf8(models.path() / "a") + "/")));
  EXPECT_FALSE(brain_is_ready(all, BrainChoice::local(models.path() / "empty")));
  EXPECT_FALSE(brain_is_ready(all, BrainChoice(Kind::Claude)));
}

TEST_F(BrainReady, AChosenFolderWithoutAModelIsListedWithItsReason) {
  fs::create_directories(models.path() / "none");
  HostEnv chosen("SORVEL_BRAIN", "local " + path_to_utf8(models.path() / "none"));
  const std::vector<BrainListEntry> got = locals();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].problem,
            fmt::format("{} has 0 models. Name one .gguf file.", path_to_utf8(models.path() / "none")));
  EXPECT_FALSE(brain_is_ready(list(), got[0].choice));

  // A models folder that is not there adds nothing.
  HostEnv folder("SORVEL_MODELS_FOLDER", path_to_utf8(models.path() / "missing"));
  EXPECT_EQ(locals().size(), 1u);
}

TEST_F(BrainReady, AtMostFiftyEntriesOfTheModelsFolderAreLookedAt) {
  for (int i = 0; i < 60; ++i) touch(models.path() / fmt::format("m{:02}", i) / "model.gguf");
  HostEnv folder("SORVEL_MODELS_FOLDER", path_to_utf8(models.path()));
  HostEnv chosen("SORVEL_BRAIN", "local " + path_to_utf8(models.path() / "m07"));
  const std::vector<BrainListEntry> got = locals();
  EXPECT_EQ(got.front().choice, BrainChoice::local(models.path() / "m07"));
  // Fifty looked at, and the chosen one only once whether it was among them
  // or not.
  EXPECT_TRUE(got.size() == 50u || got.size() == 51u) << got.size();
  std::set<std::string> folders;
  for (const BrainListEntry& entry : got) {
    EXPECT_TRUE(entry.ready());
    folders.insert(path_to_utf8(entry.choice.folder));
  }
  EXPECT_EQ(folders.size(), got.size());
}

}  // namespace
}  // namespace sorvel::testing

// What the brain choice needs of the back ends: finding Claude Code, a local
// model's files, and Sorvel's own Codex home.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/local_model.h"
#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::HostEnv;
using testing::TempFolder;

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string file_text(const fs::path& p) {
  return read_whole_file(p).value_or("(unreadable)");
}

TEST(FindLocalModelFilesTest, TheModelAndTheProjectorOfAFolder) {
  struct Case {
    std::string label;
    std::vector<std::string> files;
    std::string model;  // empty: the failure below
    std::string projector;
    std::string failure;  // with "{}" for the folder
  } cases[] = {
      {"model and projector",
       {"Model.GGUF", "mmproj-model-f16.gguf", "notes.txt"},
       "Model.GGUF",
       "mmproj-model-f16.gguf",
       ""},
      {"split model",
       {"big-00002-of-00003.gguf", "big-00001-of-00003.gguf", "big-00003-of-00003.gguf"},
       "big-00001-of-00003.gguf",
       "",
       ""},
      {"'-of-' reads as a later part", {"best-of-breed.gguf", "real.gguf"}, "real.gguf", "", ""},
      {"two projectors give none", {"m.gguf", "mmproj-a.gguf", "MMPROJ-b.gguf"}, "m.gguf", "", ""},
      {"no model", {"mmproj-a.gguf", "readme.md"}, "", "", "{} has 0 models. Name one .gguf file."},
      {"two models", {"a.gguf", "b.gguf"}, "", "", "{} has 2 models. Name one .gguf file."},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    for (const auto& f : c.files) touch(dir.path() / f);
    auto found = find_local_model_files(dir.path());
    // A folder already known as one gives the same answer.
    auto in_folder = find_local_model_files_in_folder(dir.path());
    EXPECT_EQ(in_folder.has_value(), found.has_value()) << c.label;
    if (in_folder && found) {
      EXPECT_EQ(in_folder->model, found->model) << c.label;
      EXPECT_EQ(in_folder->projector, found->projector) << c.label;
    } else if (!in_folder && !found) {
      EXPECT_EQ(in_folder.error(), found.error()) << c.label;
    }
    if (!c.failure.empty()) {
      ASSERT_FALSE(found) << c.label;
      std::string expected = c.failure;
      expected.replace(expected.find("{}"), 2, path_to_utf8(dir.path()));
      EXPECT_EQ(found.error(), expected) << c.label;
      continue;
    }
    ASSERT_TRUE(found) << c.label << ": " << found.error();
    EXPECT_EQ(found->model, dir.path() / c.model) << c.label;
    if (c.projector.empty()) {
      EXPECT_FALSE(found->projector.has_value()) << c.label;
    } else {
      EXPECT_EQ(found->projector, dir.path() / c.projector) << c.label;
    }
  }
}

TEST(FindLocalModelFilesTest, ANamedFileIsTheModelWhateverItsName) {
  TempFolder dir;
  touch(dir.path() / "weights.bin");
  touch(dir.path() / "other.gguf");
  touch(dir.path() / "mmproj-x.gguf");
  auto found = find_local_model_files(dir.path() / "weights.bin");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->model, dir.path() / "weights.bin");
  EXPECT_EQ(found->projector, dir.path() / "mmproj-x.gguf");

  const fs::path missing = dir.path() / "nothing";
  auto none = find_local_model_files(missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "There is no model at " + path_to_utf8(missing) + ".");
}

TEST(FindLocalModelFilesTest, AnUnreadableFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempFolder dir;
  const fs::path locked = dir.path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::none);
  auto found = find_local_model_files(locked);
  auto in_folder = find_local_model_files_in_folder(locked);
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "I cannot read " + path_to_utf8(locked) + ".");
  ASSERT_FALSE(in_folder);
  EXPECT_EQ(in_folder.error(), found.error());
}

// The tool features beside the pin: scripts/codex-features.txt, one name a
// line, "stays-on" after those the program keeps on.
std::vector<std::string> listed_codex_features() {
  std::vector<std::string> names;
  std::istringstream lines(file_text(fs::path(SORVEL_SOURCE_DIR) / "scripts" / "codex-features.txt"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') names.push_back(line.substr(0, line.find(' ')));
  return names;
}

TEST(CodexHomeTest, TheConfigIsWrittenWholeEveryTime) {
  TempFolder data;
  FakePlatform p;
  p.roaming_dir = data.path() / "Sorvel";
  // Every feature the list beside the pin names is turned off, and no other.
  std::string features;
  for (const std::string& name : listed_codex_features()) features += name + " = false\n";
  ASSERT_NE(features.find("unified_exec = false\n"), std::string::npos);
  ASSERT_NE(features.find("shell_tool = false\n"), std::string::npos);
  const std::string expected =
      "# Written by Sorvel. Codex here has only Sorvel's tools.\n"
      "cli_auth_credentials_store = \"file\"\n"
      "sandbox_mode = \"read-only\"\n"
      "approval_policy = \"on-request\"\n"
      "web_search = \"disabled\"\n"
      "model_reasoning_effort = \"low\"\n"
      "\n"
      "[features]\n" +
      features +
      "\n"
      "[agents]\n"
      "enabled = false\n"
      "\n"
      "[shell_environment_policy]\n"
      "exclude = [\"SORVEL_DOOR\"]\n"
      "\n"
      "[history]\n"
      "persistence = \"none\"\n";
  auto home = write_codex_config(p);
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(*home, data.path() / "Sorvel" / "codex" / "home");
  EXPECT_EQ(file_text(*home / "config.toml"), expected);
  touch(*home / "config.toml", "sandbox_mode = \"danger-full-access\"\n" + expected + expected);
  ASSERT_TRUE(write_codex_config(p));
  EXPECT_EQ(file_text(*home / "config.toml"), expected);
  // The window page's poll asks for this again and again: a file that holds
  // the text already is not written.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(*home / "config.toml", old_time);
  ASSERT_TRUE(write_codex_config(p));
  EXPECT_EQ(std::filesystem::last_write_time(*home / "config.toml"), old_time);

  p.roaming_dir.reset();
  auto no_folder = write_codex_config(p);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "I could not write in my own folder.");
  p.roaming_dir = data.path() / "file";
  touch(data.path() / "file");
  EXPECT_FALSE(write_codex_config(p));
}

// `doctor` checks Codex and the models folder on threads of their own, and
// both write this file: neither may fail for the other.
TEST(CodexHomeTest, WritersAtOnceAllSucceed) {
  TempFolder data;
  FakePlatform p;
  p.roaming_dir = data.path() / "Sorvel";
  for (int round = 0; round < 50; ++round) {
    std::filesystem::remove(data.path() / "Sorvel" / "codex" / "home" / "config.toml");
    std::vector<std::string> failures(4);
    std::vector<std::thread> writers;
    for (std::string& failure : failures)
      writers.emplace_back([&p, &failure] {
        if (auto home = write_codex_config(p); !home) failure = home.error();
      });
    for (std::thread& t : writers) t.join();
    for (const std::string& failure : failures) ASSERT_EQ(failure, "") << "round " << round;
  }
}

TEST(CodexHomeTest, SignedInOnlyWithAnAuthFile) {
  TempFolder home;
  EXPECT_FALSE(codex_signed_in(home.path()));
  fs::create_directories(home.path() / "auth.json");
  EXPECT_FALSE(codex_signed_in(home.path()));
  fs::remove(home.path() / "auth.json");
  touch(home.path() / "auth.json", "{}");
  EXPECT_TRUE(codex_signed_in(home.path()));
  EXPECT_FALSE(codex_signed_in(home.path() / "missing"));
}

TEST(FindClaudeExeTest, SearchPathFirstThenTheHomeFolder) {
  TempFolder bin, home;
  HostEnv path("PATH", path_to_utf8(bin.path()));
  HostEnv profile("USERPROFILE", path_to_utf8(home.path()));
  EXPECT_FALSE(find_claude_exe().has_value());

  const fs::path in_home = home.path() / ".local" / "bin" / "claude.exe";
  fs::create_directories(in_home);  // a folder does not count
  EXPECT_FALSE(find_claude_exe().has_value());
  fs::remove(in_home);
  TempFolder elsewhere;
  touch(elsewhere.path() / "claude.exe");
  fs::create_symlink(elsewhere.path() / "claude.exe", in_home);  // nor a link
  EXPECT_FALSE(find_claude_exe().has_value());
  fs::remove(in_home);
  touch(in_home);
  EXPECT_EQ(find_claude_exe(), in_home);

  touch(bin.path() / "claude.exe");
  EXPECT_EQ(find_claude_exe(), bin.path() / "claude.exe");
}

// A global npm install leaves only its scripts in the folder on the search
// path; the program stands in the platform package, which npm puts inside
// the main package, or beside it when it hoists, or in the main package.
TEST(FindCodexExeTest, TheProgramBehindTheNpmScriptByThePackagesLayout) {
  const fs::path program = fs::path("vendor") / "x86_64-pc-windows-msvc" / "bin" / "codex.exe";
  const fs::path main = fs::path("node_modules") / "@openai" / "codex";
  const fs::path nested = main / "node_modules" / "@openai" / "codex-win32-x64" / program;
  const fs::path hoisted = fs::path("node_modules") / "@openai" / "codex-win32-x64" / program;
  struct Case {
    const char* label;
    std::vector<fs::path> files;  // in the script's folder
    std::optional<fs::path> found;
  } cases[] = {
      {"nested", {"codex.cmd", "codex.ps1", "codex", main / "bin" / "codex.js", nested}, nested},
      {"hoisted", {"codex.cmd", hoisted}, hoisted},
      {"in the main package", {"codex.cmd", main / program}, main / program},
      {"nested before hoisted", {"codex.cmd", hoisted, nested}, nested},
      {"the exe itself first", {"codex.exe", "codex.cmd", nested}, fs::path("codex.exe")},
      {"a script without its package", {"codex.cmd", main / "bin" / "codex.js"}, std::nullopt},
      {"a package without its script", {"codex.ps1", nested}, std::nullopt},
      {"another platform's program",
       {"codex.cmd", fs::path("node_modules") / "@openai" / "codex-linux-x64" / "vendor" /
                         "x86_64-unknown-linux-musl" / "bin" / "codex"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder npm;
    for (const fs::path& file : c.files) {
      fs::create_directories((npm.path() / file).parent_path());
      touch(npm.path() / file);
    }
    HostEnv path("PATH", path_to_utf8(npm.path()));
    std::optional<fs::path> want;
    if (c.found) want = npm.path() / *c.found;
    EXPECT_EQ(find_codex_exe(), want) << c.label;
  }

  // A folder named like the program is no program; the search goes on to
  // the next folder of the path.
  TempFolder first, second;
  fs::create_directories(first.path() / "codex.cmd");
  fs::create_directories(first.path() / nested);
  touch(second.path() / "codex.cmd");
  fs::create_directories((second.path() / hoisted).parent_path());
  touch(second.path() / hoisted);
  HostEnv path("PATH", path_to_utf8(first.path()) + ";" + path_to_utf8(second.path()));
  EXPECT_EQ(find_codex_exe(), second.path() / hoisted);
}

}  // namespace
}  // namespace sorvel

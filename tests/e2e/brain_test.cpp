// `sorvel brain` as a person runs it: the list, each choice, and what it
// leaves in settings.toml and in Sorvel's own Codex home.
#include <gtest/gtest.h>

#include "brain/codex.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

class BrainCommand : public ::testing::Test {
 protected:
  ProgramRun run(const std::wstring& args, std::map<std::string, std::optional<std::string>> extra = {}) {
    std::map<std::string, std::optional<std::string>> env{{"APPDATA", path_to_utf8(roaming.path())},
                                                          {"LOCALAPPDATA", path_to_utf8(local.path())},
                                                          {"USERPROFILE", path_to_utf8(home.path())},
                                                          {"PATH", path_to_utf8(bin.path())},
                                                          {"ANTHROPIC_API_KEY", std::nullopt},
                                                          {"GEMINI_API_KEY", std::nullopt},
                                                          {"SORVEL_BRAIN", std::nullopt},
                                                          {"SORVEL_MODELS_FOLDER", std::nullopt}};
    for (auto& [k, v] : extra) env[k] = v;
    return testing::run_program(testing::beside_this_program(L"sorvel.exe"), args, env);
  }
  // Programs that must be found, never run: copies of a stand-in.
  void install(const wchar_t* name) {
    std::filesystem::copy_file(testing::beside_this_program(L"standin_chrome.exe"), bin.path() / name);
  }
  std::string data_file(const std::filesystem::path& name) {
    return read_whole_file(roaming.path() / L"Sorvel" / name).value_or("<missing>");
  }

  TempFolder roaming, local, home, bin;
};

const std::string settings_header =
    "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n";

TEST_F(BrainCommand, GeminiLiveIsChosenAndMarked) {
  ProgramRun list = run(L"brain");
  ASSERT_TRUE(list.started);
  EXPECT_EQ(list.exit_code, 0u);
  EXPECT_EQ(list.err, "");
  EXPECT_TRUE(list.out.starts_with("Brains:\n  sorvel brain claude\n")) << list.out;
  EXPECT_EQ(list.out.find("claude-code"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Anthropic. No Claude API key yet.\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("between tasks. No Gemini API key yet.\n"), std::string::npos) << list.out;
  EXPECT_TRUE(list.out.ends_with("\nNone is chosen yet, so nothing is sent anywhere.\n")) << list.out;

  ProgramRun chose = run(L"brain gemini-live");
  EXPECT_EQ(chose.exit_code, 0u);
  EXPECT_EQ(
      chose.out,
      "Chosen: Gemini Live. Billed to your own key. While a task runs, your screen streams to Google as "
      "video, "
      "about one picture a second, with your request and the text of your screen. Nothing streams between "
      "tasks.\nIt needs a key: add one in Sorvel's settings, or set GEMINI_API_KEY.\n");
  EXPECT_EQ(data_file(L"settings.toml"), settings_header + "brain = \"gemini-live\"\n");

  ProgramRun marked = run(L"brain");
  EXPECT_NE(marked.out.find("\n* sorvel brain gemini-live\n"), std::string::npos) << marked.out;
  EXPECT_TRUE(marked.out.ends_with("\nThe one with * is chosen.\n")) << marked.out;

  ProgramRun nothing = run(L"brain local C:\\nothing");
  EXPECT_EQ(nothing.exit_code, 1u);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err, "There is no model at C:\\nothing.\n");
  EXPECT_EQ(data_file(L"settings.toml"), settings_header + "brain = \"gemini-live\"\n");

  ProgramRun absent = run(L"brain codex");
  EXPECT_EQ(absent.exit_code, 1u);
  EXPECT_EQ(absent.err, "Codex is not installed.\n");
}

TEST_F(BrainCommand, FiveBrainsWithKeysFromTheEnvironmentAndTheStore) {
  install(L"claude.exe");
  install(L"codex.exe");
  PlatformPtr p = make_windows_platform();
  ASSERT_TRUE(p->store_key("claude-api-key", "stored-claude-key"));
  ProgramRun list = run(L"brain", {{"GEMINI_API_KEY", "env-gemini-key"}});
  ASSERT_TRUE(p->store_key("claude-api-key", std::nullopt));
  EXPECT_EQ(list.exit_code, 0u);
  EXPECT_TRUE(
      list.out.starts_with("Brains:\n  sorvel brain claude-code\n    Claude Code. Uses your Claude plan."))
      << list.out;
  EXPECT_NE(list.out.find("\n  sorvel brain codex\n    Codex. "), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("API key yet"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("stored-claude-key"), std::string::npos);
  EXPECT_EQ(list.out.find("env-gemini-key"), std::string::npos);
}

TEST_F(BrainCommand, CodexWritesItsConfigAndAsksForASignIn) {
  install(L"codex.exe");
  ProgramRun chose = run(L"brain codex");
  EXPECT_EQ(chose.exit_code, 0u);
  const std::string codex_home = path_to_utf8(roaming.path() / L"Sorvel" / L"codex" / L"home");
  EXPECT_EQ(chose.out,
            "Chosen: Codex. Uses your ChatGPT plan, with a sign-in of its own for Sorvel. Your request, and "
            "pictures "
            "and text of your screen, go to OpenAI.\nCodex needs its own sign-in for Sorvel, so it sees only "
            "Sorvel's "
            "tools. In cmd, run once:\n    set CODEX_HOME=" +
                codex_home + "\n    codex login\n");
  const std::string config = data_file(std::filesystem::path(L"codex") / L"home" / L"config.toml");
  EXPECT_EQ(config, codex_config_text);
  EXPECT_TRUE(config.starts_with("# Written by Sorvel. Codex here has only Sorvel's tools.\n")) << config;
  EXPECT_EQ(data_file(L"settings.toml"), settings_header + "brain = \"codex\"\n");

  ASSERT_TRUE(write_file_flushed(path_from_utf8(codex_home) / L"auth.json", "{}"));
  ProgramRun signed_in = run(L"brain codex");
  EXPECT_EQ(signed_in.out.find("codex login"), std::string::npos) << signed_in.out;
}

TEST_F(BrainCommand, LocalStoresTheModelFolderAndItsParent) {
  TempFolder models;
  const auto qwen = models.path() / L"qwen";
  std::filesystem::create_directories(qwen);
  ASSERT_TRUE(write_file_flushed(qwen / L"qwen-7b.gguf", "GGUF"));
  ProgramRun chose = run(L"brain local \"" + qwen.wstring() + L"\"");
  EXPECT_EQ(chose.exit_code, 0u) << chose.err;
  EXPECT_EQ(chose.err, "This model cannot see pictures, so it can only answer.\n");
  EXPECT_EQ(chose.out, "Chosen: Local model, " + path_to_utf8(qwen) + ". Free. Nothing leaves this PC.\n");
  const std::string settings = data_file(L"settings.toml");
  EXPECT_NE(settings.find("brain = \"local "), std::string::npos) << settings;
  EXPECT_NE(settings.find("models_folder = "), std::string::npos) << settings;

  ProgramRun list = run(L"brain");
  EXPECT_NE(
      list.out.find("\n* sorvel brain local <folder>\n    Local model, " + path_to_utf8(qwen) + ". Free."),
      std::string::npos)
      << list.out;
}

}  // namespace
}  // namespace sorvel

#include "brain_choice.h"

#include <gtest/gtest.h>

#include <fstream>

#include "brain/codex.h"
#include "settings.h"
#include "support/bare_computer.h"
#include "support/captured_console.h"
#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using K = BrainChoice::Kind;
using testing::HostEnv;

const std::string usage = "Use: sorvel brain [claude-code | codex | claude | gemini-live | local <folder>]";

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// A data folder, an empty search path and home, and no keys in the
// environment; each test adds what it needs.
class BrainChoiceTest : public ::testing::Test {
 protected:
  BrainChoiceTest() { fake.roaming_dir = temp.path() / "Sorvel"; }
  Done run(const std::vector<std::string>& words) {
    console.out_text.clear();
    console.err_text.clear();
    return brain_command(fake, words, console);
  }
  std::optional<std::string> setting(const std::string& key) { return read_setting(fake, key); }

  testing::TempFolder temp{"brain"};
  testing::BareComputer bare;
  const testing::TempFolder& bin = bare.bin;
  testing::FakePlatform fake;
  testing::CapturedConsole console;
};

TEST(BrainChoiceTextTest, TextsLabelsAndNotes) {
  EXPECT_EQ(brain_choice_text({K::ClaudeCode}), "claude-code");
  EXPECT_EQ(brain_choice_text({K::GeminiLive}), "gemini-live");
  EXPECT_EQ(brain_choice_text(BrainChoice::local("D:\\m")), "local D:\\m");
  EXPECT_EQ(brain_label({K::Claude}), "Claude API");
  EXPECT_EQ(privacy_note({K::ClaudeCode}),
            "Claude Code. Uses your Claude plan. Your request, and pictures and text of your screen, go to "
            "Anthropic.");
  EXPECT_EQ(privacy_note(BrainChoice::local("D:\\models\\qwen")),
            "Local model, D:\\models\\qwen. Free. Nothing leaves this PC.");
  EXPECT_EQ(privacy_note({K::Codex}),
            "Codex. Uses your ChatGPT plan, with a sign-in of its own for Sorvel. Your request, and pictures "
            "and text "
            "of your screen, go to OpenAI.");
  EXPECT_EQ(brain_label(BrainChoice::local(path_from_utf8("/m/a\xff"))), "Local model, /m/a\xEF\xBF\xBD");
  EXPECT_EQ(BrainChoice::local("/models/qwen/"), BrainChoice::local("/models/qwen"));
  EXPECT_NE(BrainChoice::local("/models/qwen"), BrainChoice::local("/models/other"));
  EXPECT_NE(BrainChoice(K::Claude), BrainChoice(K::ClaudeCode));
}

TEST_F(BrainChoiceTest, ReadingTheSetting) {
  struct Case {
    std::string text;
    std::optional<BrainChoice> choice;
  } cases[] = {
      {"codex", BrainChoice(K::Codex)},
      {"Codex", std::nullopt},
      {"  claude-code \n", BrainChoice(K::ClaudeCode)},
      {"gemini-live", BrainChoice(K::GeminiLive)},
      {"local", std::nullopt},
      {"local    ", std::nullopt},
      {"local   D:\\m  ", BrainChoice::local("D:\\m")},
      {"gpt", std::nullopt},
  };
  for (const auto& c : cases) {
    HostEnv set("SORVEL_BRAIN", c.text);
    EXPECT_EQ(read_brain_choice(fake), c.choice) << c.text;
  }
  EXPECT_EQ(read_brain_choice(fake), std::nullopt);
}

TEST_F(BrainChoiceTest, TheListWithoutClaudeCodeAndCodex) {
  ASSERT_TRUE(run({}));
  EXPECT_EQ(
      console.out_text,
      "Brains:\n"
      "  sorvel brain claude\n"
      "    Claude API. Billed to your own key. Your request, and pictures and text of your screen, go to "
      "Anthropic. No Claude API key yet.\n"
      "  sorvel brain gemini-live\n"
      "    Gemini Live. Billed to your own key. While a task runs, your screen streams to Google as video, "
      "about "
      "one picture a second, with your request and the text of your screen. Nothing streams between tasks. "
      "No "
      "Gemini API key yet.\n"
      "  sorvel brain local <folder>\n"
      "    Local model, <folder>. Free. Nothing leaves this PC.\n"
      "None is chosen yet, so nothing is sent anywhere.\n");
  EXPECT_EQ(console.err_text, "");
}

TEST_F(BrainChoiceTest, TheListWithEveryBrainMarksTheChosenOne) {
  touch(bin.path() / "claude.exe");
  touch(bin.path() / "codex.exe");
  fake.stored_keys["claude-api-key"] = "stored-claude";
  HostEnv key("GEMINI_API_KEY", "env-gemini");
  HostEnv chosen("SORVEL_BRAIN", "local /m/qwen");
  ASSERT_TRUE(run({}));
  const std::string& out = console.out_text;
  EXPECT_NE(out.find("\n  sorvel brain claude-code\n    Claude Code. Uses your Claude plan."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  sorvel brain codex\n    Codex. "), std::string::npos) << out;
  EXPECT_NE(out.find("go to Anthropic.\n  sorvel brain gemini-live"), std::string::npos)
      << out;  // no key note
  EXPECT_EQ(out.find("API key yet"), std::string::npos) << out;
  EXPECT_NE(out.find("\n* sorvel brain local <folder>\n    Local model, /m/qwen. Free."), std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("\nThe one with * is chosen.\n")) << out;

  HostEnv other("SORVEL_BRAIN", "gemini-live");
  ASSERT_TRUE(run({}));
  EXPECT_NE(console.out_text.find("\n* sorvel brain gemini-live\n"), std::string::npos);
  EXPECT_NE(console.out_text.find("\n  sorvel brain local <folder>\n    Local model, <folder>."),
            std::string::npos);
}

TEST_F(BrainChoiceTest, ChoosingEachKind) {
  struct Case {
    std::vector<std::string> words;
    std::string failure;  // empty: chosen
    std::string stored;
    std::string reply;
  } cases[] = {
      {{"claude"},
       "",
       "claude",
       "Chosen: Claude API. Billed to your own key. Your request, and pictures and text of your screen, go "
       "to "
       "Anthropic.\nIt needs a key: add one in Sorvel's settings, or set ANTHROPIC_API_KEY.\n"},
      {{"gemini-live"},
       "",
       "gemini-live",
       "Chosen: Gemini Live. Billed to your own key. While a task runs, your screen streams to Google as "
       "video, about "
       "one picture a second, with your request and the text of your screen. Nothing streams between "
       "tasks.\nIt "
       "needs a key: add one in Sorvel's settings, or set GEMINI_API_KEY.\n"},
      {{"claude-code"}, "Claude Code is not installed.", "", ""},
      {{"codex"}, "Codex is not installed.", "", ""},
      {{"gpt"}, usage, "", ""},
      {{"local"}, usage, "", ""},
      {{"claude", "x"}, usage, "", ""},
      {{"local", ""}, "That is not a place.", "", ""},
  };
  for (const auto& c : cases) {
    const auto before = setting("brain");
    Done d = run(c.words);
    if (!c.failure.empty()) {
      ASSERT_FALSE(d) << c.words[0];
      EXPECT_EQ(d.error(), c.failure);
      EXPECT_EQ(setting("brain"), before) << c.words[0];
      continue;
    }
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(setting("brain"), c.stored);
    EXPECT_EQ(console.out_text, c.reply);
  }
  // With a key, no hint.
  fake.stored_keys["gemini-api-key"] = "stored-gemini";
  ASSERT_TRUE(run({"gemini-live"}));
  EXPECT_EQ(console.out_text.find("It needs a key"), std::string::npos);

  touch(bin.path() / "claude.exe");
  ASSERT_TRUE(run({"claude-code"}));
  EXPECT_EQ(setting("brain"), "claude-code");
  EXPECT_EQ(
      console.out_text,
      "Chosen: Claude Code. Uses your Claude plan. Your request, and pictures and text of your screen, go to "
      "Anthropic.\n");
}

TEST_F(BrainChoiceTest, CodexWritesItsHomeAndAsksForItsOwnSignIn) {
  touch(bin.path() / "codex.exe");
  ASSERT_TRUE(run({"codex"}));
  const fs::path codex_home = temp.path() / "Sorvel" / "codex" / "home";
  EXPECT_EQ(setting("brain"), "codex");
  EXPECT_EQ(read_whole_file(codex_home / "config.toml").value_or(""), codex_config_text);
  EXPECT_EQ(console.out_text,
            "Chosen: Codex. Uses your ChatGPT plan, with a sign-in of its own for Sorvel. Your request, and "
            "pictures "
            "and text of your screen, go to OpenAI.\nCodex needs its own sign-in for Sorvel, so it sees only "
            "Sorvel's "
            "tools. In cmd, run once:\n    set CODEX_HOME=" +
                path_to_utf8(codex_home) + "\n    codex login\n");
  touch(codex_home / "auth.json");
  ASSERT_TRUE(run({"codex"}));
  EXPECT_EQ(console.out_text.find("sign-in for Sorvel, so"), std::string::npos);
}

TEST_F(BrainChoiceTest, LocalStoresTheFullPathAndTheModelsFolderOnce) {
  testing::TempFolder models_root{"models"};
  const fs::path qwen = models_root.path() / "qwen";
  touch(qwen / "qwen.gguf");
  ASSERT_TRUE(run({"local", path_to_utf8(qwen)}));
  EXPECT_EQ(console.err_text, "This model cannot see pictures, so it can only answer.\n");
  EXPECT_EQ(console.out_text,
            "Chosen: Local model, " + path_to_utf8(qwen) + ". Free. Nothing leaves this PC.\n");
  EXPECT_EQ(setting("brain"), "local " + path_to_utf8(qwen));
  EXPECT_EQ(setting("models_folder"), path_to_utf8(models_root.path()));

  // A relative folder is made full against the current folder; the stored
  // models_folder stays.
  const fs::path other = temp.path() / "elsewhere" / "llama";
  touch(other / "llama.gguf");
  touch(other / "mmproj-llama.gguf");
  const fs::path before = fs::current_path();
  fs::current_path(temp.path() / "elsewhere");
  Done d = run({"local", "llama"});
  fs::current_path(before);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(console.err_text, "");
  EXPECT_EQ(setting("brain"), "local " + path_to_utf8(other));
  EXPECT_EQ(setting("models_folder"), path_to_utf8(models_root.path()));

  // No model: the finder's sentence, nothing stored.
  const fs::path empty = temp.path() / "empty";
  fs::create_directories(empty);
  Done none = run({"local", path_to_utf8(empty)});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), path_to_utf8(empty) + " has 0 models. Name one .gguf file.");
  EXPECT_EQ(setting("brain"), "local " + path_to_utf8(other));
}

TEST_F(BrainChoiceTest, SavingLocalWithModelsFolderFromTheEnvironmentAddsNone) {
  HostEnv set("SORVEL_MODELS_FOLDER", "/already");
  ASSERT_TRUE(save_brain_choice(fake, BrainChoice::local("/models/qwen")));
  HostEnv unset("SORVEL_MODELS_FOLDER", std::nullopt);
  EXPECT_EQ(setting("models_folder"), std::nullopt);
  EXPECT_EQ(setting("brain"), "local /models/qwen");
}

TEST_F(BrainChoiceTest, ASaveThatFailsIsTheCommandsFailure) {
  fake.roaming_dir.reset();
  Done d = run({"claude"});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "I could not remember that choice.");
  EXPECT_EQ(console.out_text, "");
}

}  // namespace
}  // namespace sorvel

#include "commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings.h"
#include "support/captured_console.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "system/random.h"

namespace sorvel {
namespace {

class VoiceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.roaming_dir = dir / "Sorvel";
    fake.local_dir = dir / "Local";
    for (const char* v : {"SORVEL_WAKE_WORD", "SORVEL_SPEAK", "SORVEL_VOICE", "SORVEL_TALK_KEY"}) unsetenv(v);
  }
  std::string settings_file() { return read_whole_file(*fake.roaming_dir / "settings.toml").value_or("<missing>"); }

  testing::TempFolder temp{"commands"};
  const std::filesystem::path dir = temp.path();
  testing::FakePlatform fake;
  testing::CapturedConsole console;
};

const std::string header = "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n";

TEST_F(VoiceCommandTest, EachChangeWritesAllFourValues) {
  struct Case {
    std::vector<std::string> words;
    std::string file_after;  // the four lines after the header
  } cases[] = {
      {{"girl"}, "wake_word = false\nspeak = true\nvoice = \"girl\"\ntalk_key = \"ctrl+space\"\n"},
      {{"boy"}, "wake_word = false\nspeak = true\nvoice = \"boy\"\ntalk_key = \"ctrl+space\"\n"},
      {{"wake", "on"}, "wake_word = true\nspeak = true\nvoice = \"boy\"\ntalk_key = \"ctrl+space\"\n"},
      {{"speak", "off"}, "wake_word = true\nspeak = false\nvoice = \"boy\"\ntalk_key = \"ctrl+space\"\n"},
      {{"key", "Ctrl+Space"}, "wake_word = true\nspeak = false\nvoice = \"boy\"\ntalk_key = \"ctrl+space\"\n"},
      {{"key", "WIN+ALT+K"}, "wake_word = true\nspeak = false\nvoice = \"boy\"\ntalk_key = \"win+alt+k\"\n"},
      {{"wake", "off"}, "wake_word = false\nspeak = false\nvoice = \"boy\"\ntalk_key = \"win+alt+k\"\n"},
  };
  for (const auto& c : cases) {
    console.out_text.clear();
    Done r = voice_command(fake, c.words, console);
    ASSERT_TRUE(r) << c.words[0];
    EXPECT_EQ(settings_file(), header + c.file_after) << c.words[0];
    EXPECT_TRUE(console.out_text.ends_with("\nIt counts from the next time Sorvel starts.\n"));
  }
}

TEST_F(VoiceCommandTest, RefusalsChangeNothing) {
  const std::vector<std::vector<std::string>> refused = {
      {"wake", "ON"}, {"wake"}, {"speak", "yes"}, {"key", "space"}, {"key", "ctrl + space"},
      {"key", "ctrl+f13"}, {"Girl"}, {"girl", "now"}, {"loud"},
  };
  for (const auto& words : refused) {
    Done r = voice_command(fake, words, console);
    ASSERT_FALSE(r) << words[0];
    EXPECT_EQ(r.error(), "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]");
  }
  EXPECT_FALSE(std::filesystem::exists(*fake.roaming_dir / "settings.toml"));
  EXPECT_EQ(console.out_text, "");
}

TEST_F(VoiceCommandTest, NoDataFolderIsTheRememberSentence) {
  fake.roaming_dir.reset();
  Done r = voice_command(fake, {"girl"}, console);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "I could not remember that choice.");
  EXPECT_EQ(console.out_text, "");
}

TEST_F(VoiceCommandTest, ShowingTheSettings) {
  ASSERT_TRUE(remember_choice(fake, {{"wake_word", "on"}, {"speak", "0"}, {"talk_key", "nonsense"}}));
  Done r = voice_command(fake, {}, console);
  ASSERT_TRUE(r);
  const std::string expected_start =
      "\"Hey Sorvel\" is on: the microphone is open while Sorvel runs.\n"
      "Talk key: ctrl+space. Hold it, speak, let go.\n"
      "Answers are only shown, with the girl voice.\n"
      "Your sound never leaves this computer.\n";
  EXPECT_TRUE(console.out_text.starts_with(expected_start)) << console.out_text;
  EXPECT_TRUE(console.out_text.ends_with(
      "\nUse: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]\n"));
}

TEST_F(VoiceCommandTest, ABrokenSettingsFileIsToldAndSoIsWhereItWasKept) {
  const std::filesystem::path file = *fake.roaming_dir / "settings.toml";
  const std::string broken_warning = "My settings file is broken, so I use the defaults.\n";
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_flushed(file, "speak = yes\n"));
  // Showing changes nothing, so nothing is kept aside yet.
  ASSERT_TRUE(voice_command(fake, {}, console));
  EXPECT_EQ(console.err_text, broken_warning);
  EXPECT_EQ(settings_file(), "speak = yes\n");

  struct Case {
    std::string before;
    std::string warning;
    std::string kept_as;
  } cases[] = {
      {"speak = yes\n", broken_warning, "settings.broken.toml"},
      {"voice = \"girl\xff\"\n", "I cannot read my settings file, so I use the defaults.\n",
       "settings.broken 2.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept_as);
    ASSERT_TRUE(write_file_flushed(file, c.before));
    console.err_text.clear();
    ASSERT_TRUE(voice_command(fake, {"boy"}, console));
    EXPECT_EQ(console.err_text,
              c.warning + "I kept it as " + path_to_utf8(file.parent_path() / c.kept_as) + ".\n");
    EXPECT_EQ(read_whole_file(file.parent_path() / c.kept_as).value_or("<missing>"), c.before);
    EXPECT_NE(settings_file().find("voice = \"boy\""), std::string::npos);
  }
  // A file that reads says nothing.
  console.err_text.clear();
  ASSERT_TRUE(voice_command(fake, {"girl"}, console));
  ASSERT_TRUE(voice_command(fake, {}, console));
  EXPECT_EQ(console.err_text, "");
}

TEST(CommandsTest, FailuresGoToStandardErrorWithExitOne) {
  testing::CapturedConsole console;
  auto no_platform = []() -> PlatformPtr { return nullptr; };
  EXPECT_EQ(finish_command(run_command(choose_command({"--version"}), console, no_platform), console), 0);
  EXPECT_EQ(console.out_text, "sorvel 0.1.0\n");
  EXPECT_EQ(finish_command(run_command(choose_command({"nope"}), console, no_platform), console), 1);
  EXPECT_EQ(console.err_text, "Sorvel does not know that command. " + usage_text() + "\n");
  EXPECT_EQ(console.out_text, "sorvel 0.1.0\n");
}

}  // namespace
}  // namespace sorvel

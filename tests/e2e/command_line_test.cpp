// sorvel.exe as a person runs it from a console: its output, exit code and
// the settings file it writes.
#include <gtest/gtest.h>

#include "system/files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

const std::string usage =
    "Use: sorvel [--help | --version | app [--toggle] | start | do \"...\" | doctor [--json] | demo | "
    "pictures "
    "<folder> | watch | windows | brain [claude-code | codex | claude | gemini-live | local <folder>] | "
    "voice [wake "
    "on|off | speak on|off | girl | boy | key <keys>] | times [--since YYYY-MM-DD] | mcp [--print-config] | "
    "try "
    "notepad|long|drag|ask|background|brain|voice|instant|app|screen-text|sizes]";

class SorvelExe : public ::testing::Test {
 protected:
  ProgramRun run(const std::wstring& args) {
    return testing::run_program(
        testing::beside_this_program(L"sorvel.exe"), args,
        {{"APPDATA", path_to_utf8(roaming.path())}, {"LOCALAPPDATA", path_to_utf8(local.path())}});
  }
  std::filesystem::path data(const wchar_t* name) { return roaming.path() / L"Sorvel" / name; }
  std::string file_text(const wchar_t* name) { return read_whole_file(data(name)).value_or("<missing>"); }

  TempFolder roaming;
  TempFolder local;
};

TEST_F(SorvelExe, FixedTexts) {
  struct Case {
    std::wstring args;
    std::uint32_t code;
    std::string out;
    std::string err;
  } cases[] = {
      {L"", 0, "Sorvel 0.1.0 on Windows. It can see and control the screen.\n", ""},
      {L"--version", 0, "sorvel 0.1.0\n", ""},
      {L"--help", 0, usage + "\n", ""},
      {L"--help extra", 1, "", "Sorvel does not know that command. " + usage + "\n"},
      {L"DEMO", 1, "", "Sorvel does not know that command. " + usage + "\n"},
      {L"do", 1, "", "Sorvel does not know that command. " + usage + "\n"},
      {L"do two words", 1, "", "Sorvel does not know that command. " + usage + "\n"},
      {L"try nothing", 1, "", "Sorvel does not know that command. " + usage + "\n"},
      {L"brain a b c", 1, "",
       "Use: sorvel brain [claude-code | codex | claude | gemini-live | local <folder>]\n"},
      {L"voice wake ON", 1, "",
       "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]\n"},
      {L"voice a b c", 1, "",
       "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]\n"},
      {L"voice key space", 1, "",
       "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]\n"},
  };
  for (const auto& c : cases) {
    ProgramRun r = run(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, c.code) << "args: " << from_wide(c.args);
    EXPECT_EQ(r.out, c.out) << "args: " << from_wide(c.args);
    EXPECT_EQ(r.err, c.err) << "args: " << from_wide(c.args);
  }
  EXPECT_FALSE(std::filesystem::exists(data(L"settings.toml")));
}

TEST_F(SorvelExe, VoiceGirlOnAFreshMachineWritesAllFourValues) {
  ProgramRun r = run(L"voice girl");
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_EQ(r.out,
            "\"Hey Sorvel\" is off: the microphone opens only while you hold the key.\n"
            "Talk key: ctrl+space. Hold it, speak, let go.\n"
            "Answers are spoken, with the girl voice.\n"
            "Your sound never leaves this computer.\n"
            "It counts from the next time Sorvel starts.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(file_text(L"settings.toml"),
            "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n"
            "wake_word = false\n"
            "speak = true\n"
            "voice = \"girl\"\n"
            "talk_key = \"ctrl+space\"\n");
}

TEST_F(SorvelExe, VoiceChangesKeepTheOtherValues) {
  ASSERT_EQ(run(L"voice wake on").exit_code, 0u);
  ASSERT_EQ(run(L"voice speak off").exit_code, 0u);
  ASSERT_EQ(run(L"voice boy").exit_code, 0u);
  ProgramRun r = run(L"voice key Ctrl+Alt+M");
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_EQ(file_text(L"settings.toml"),
            "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n"
            "wake_word = true\n"
            "speak = false\n"
            "voice = \"boy\"\n"
            "talk_key = \"ctrl+alt+m\"\n");
  ProgramRun shown = run(L"voice");
  EXPECT_EQ(shown.exit_code, 0u);
  EXPECT_EQ(shown.out,
            "\"Hey Sorvel\" is on: the microphone is open while Sorvel runs.\n"
            "Talk key: ctrl+alt+m. Hold it, speak, let go.\n"
            "Answers are only shown, with the boy voice.\n"
            "Your sound never leaves this computer.\n"
            "The Voice ID model is not installed.\n"
            "Voice is not installed: " +
                path_to_utf8(local.path() / L"Sorvel" / L"whisper" / L"whisper-server.exe") +
                " is missing.\n"
                "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]\n");
}

TEST_F(SorvelExe, ABrokenSettingsFileIsSetAsideAndNothingElseIsLost) {
  std::filesystem::create_directories(data(L""));
  const std::string broken = "speak = yes\nbrain = \"codex\"\n";
  ASSERT_TRUE(write_file_flushed(data(L"settings.toml"), broken));
  ProgramRun r = run(L"voice boy");
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  // Told as the app's start tells it, with the name the file was kept under.
  EXPECT_EQ(r.err, "My settings file is broken, so I use the defaults.\nI kept it as " +
                       path_to_utf8(data(L"settings.broken.toml")) + ".\n");
  EXPECT_EQ(file_text(L"settings.broken.toml"), broken);
  EXPECT_EQ(file_text(L"settings.toml"),
            "# Sorvel's settings. Change them with Sorvel, or here while it is closed.\n"
            "wake_word = false\n"
            "speak = true\n"
            "voice = \"boy\"\n"
            "talk_key = \"ctrl+space\"\n");
}

TEST_F(SorvelExe, ASettingsFileHeldByAnotherProgramIsLeftAlone) {
  std::filesystem::create_directories(data(L""));
  const std::string good = "# mine\nbrain = \"codex\"\n";
  ASSERT_TRUE(write_file_flushed(data(L"settings.toml"), good));
  HANDLE h = CreateFileW(data(L"settings.toml").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ProgramRun r = run(L"voice boy");
  CloseHandle(h);
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_EQ(r.err,
            "I cannot read my settings file, so I use the defaults.\nI could not remember that choice.\n");
  EXPECT_EQ(file_text(L"settings.toml"), good);
  EXPECT_FALSE(std::filesystem::exists(data(L"settings.broken.toml")));
}

TEST_F(SorvelExe, BrokenUtf16OnTheCommandLineIsAPlainRefusal) {
  std::wstring args = L"voice key ctrl+";
  args.push_back(static_cast<wchar_t>(0xD800));
  ProgramRun r = run(args);
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_EQ(r.err, "Use: sorvel voice [wake on|off | speak on|off | girl | boy | key ctrl+space]\n");
}

TEST(SorvelExeStreams, ClosedStandardStreamsAreNoCrash) {
  auto exe = testing::beside_this_program(L"sorvel.exe");
  ProgramRun help = testing::run_program(exe, L"--help", {}, 30000, true);
  ASSERT_TRUE(help.started);
  EXPECT_EQ(help.exit_code, 0u);
  ProgramRun unknown = testing::run_program(exe, L"nonsense", {}, 30000, true);
  EXPECT_EQ(unknown.exit_code, 1u);
}

}  // namespace
}  // namespace sorvel

// Requests as a person gives them to `sorvel do`: the memory commands with
// what they leave in the data folder, and the brain checks' sentences.
#include <gtest/gtest.h>

#include "system/files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

class DoRequests : public ::testing::Test {
 protected:
  ProgramRun run(const std::wstring& request, std::map<std::string, std::optional<std::string>> extra = {}) {
    std::map<std::string, std::optional<std::string>> env{{"APPDATA", path_to_utf8(roaming.path())},
                                                          {"LOCALAPPDATA", path_to_utf8(local.path())},
                                                          {"SORVEL_BRAIN", std::nullopt},
                                                          {"SORVEL_PRIVATE", std::nullopt},
                                                          {"SORVEL_WAY", std::nullopt}};
    for (auto& [k, v] : extra) env[k] = v;
    return testing::run_program(testing::beside_this_program(L"sorvel.exe"), L"do \"" + request + L"\"", env,
                                60000);
  }
  std::string data_file(const wchar_t* name) {
    return read_whole_file(roaming.path() / L"Sorvel" / name).value_or("<missing>");
  }

  TempFolder roaming{"do-roaming"}, local{"do-local"};
};

TEST_F(DoRequests, RememberShowAndForgetEverything) {
  ProgramRun remember = run(L"remember that my cat is called Tom");
  ASSERT_TRUE(remember.started);
  EXPECT_EQ(remember.exit_code, 0u) << remember.err;
  EXPECT_EQ(remember.out,
            "You: remember that my cat is called Tom\nSorvel: I will remember: My cat is called Tom\n");
  EXPECT_NE(data_file(L"memory.md").find("\n- My cat is called Tom\n"), std::string::npos)
      << data_file(L"memory.md");

  ProgramRun show = run(L"what do you remember");
  EXPECT_EQ(show.out, "You: what do you remember\nSorvel: I remember 1 thing:\n- My cat is called Tom\n");

  const std::string times = data_file(L"task-times.csv");
  ASSERT_TRUE(times.starts_with(
      "time (UTC),brain,request,first action (s),all (s),replies,ended,picture,list (ms),correct\n"))
      << times;
  EXPECT_NE(times.find(",memory,\"remember that my cat is called Tom\",,"), std::string::npos) << times;
  EXPECT_NE(times.find(",memory,\"what do you remember\",,"), std::string::npos) << times;
  const std::string history = data_file(L"history.jsonl");
  EXPECT_NE(history.find("\"answer\":\"I will remember: My cat is called Tom\""), std::string::npos)
      << history;
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 2);

  ProgramRun forget = run(L"forget everything");
  EXPECT_EQ(
      forget.out,
      "You: forget everything\nSorvel: I forgot what we did and deleted the history and the memory. This is "
      "a new session.\n");
  EXPECT_EQ(data_file(L"memory.md"), "<missing>");
  EXPECT_EQ(data_file(L"history.jsonl"), "<missing>");
}

TEST_F(DoRequests, SavedStepsAndJobsAnswerWithoutABrain) {
  EXPECT_EQ(run(L"delete all saved steps").out,
            "You: delete all saved steps\nSorvel: There were no saved steps.\n");
  EXPECT_EQ(run(L"as a job: sort my photos").out,
            "You: as a job: sort my photos\n(File jobs are not built yet.)\n");
}

TEST_F(DoRequests, TheBrainChecksSpeakFirst) {
  ProgramRun none = run(L"tell me a joke");
  EXPECT_EQ(none.exit_code, 0u) << none.err;
  EXPECT_EQ(none.out, "You: tell me a joke\n(Choose a brain first: sorvel brain)\n");
  ProgramRun private_mode = run(L"tell me a joke", {{"SORVEL_BRAIN", "claude"}, {"SORVEL_PRIVATE", "on"}});
  EXPECT_EQ(
      private_mode.out,
      "You: tell me a joke\n(Private mode is on, so nothing may leave this PC. Use the local model, or turn "
      "private mode off.)\n");
  EXPECT_EQ(data_file(L"history.jsonl"), "<missing>");
}

TEST_F(DoRequests, SpokenSettingsChangeTheFileOrAskForAClick) {
  ProgramRun dark = run(L"use dark mode", {{"SORVEL_THEME", std::nullopt}});
  EXPECT_EQ(dark.exit_code, 0u) << dark.err;
  EXPECT_EQ(dark.out, "You: use dark mode\nSorvel: The look is dark now.\n");
  EXPECT_NE(data_file(L"settings.toml").find("\ntheme = \"dark\"\n"), std::string::npos)
      << data_file(L"settings.toml");
  EXPECT_EQ(run(L"use dark mode", {{"SORVEL_THEME", std::nullopt}}).out,
            "You: use dark mode\nSorvel: The look is already dark.\n");

  const std::string before = data_file(L"settings.toml");
  EXPECT_EQ(run(L"turn private mode off").out,
            "You: turn private mode off\nSorvel: Private mode can only be turned off with a click. I opened "
            "Privacy in Settings.\n");
  EXPECT_EQ(data_file(L"settings.toml"), before);
  const std::string history = data_file(L"history.jsonl");
  EXPECT_NE(history.find("\"how\":\"needs a click\""), std::string::npos) << history;

  ProgramRun quiet = run(L"turn off spoken replies", {{"SORVEL_SPEAK", std::nullopt}});
  EXPECT_EQ(
      quiet.out,
      "You: turn off spoken replies\nSorvel: Spoken replies are off. My answers are shown, not spoken.\n");
  EXPECT_NE(data_file(L"settings.toml").find("\nspeak = \"off\"\n"), std::string::npos)
      << data_file(L"settings.toml");
}

}  // namespace
}  // namespace sorvel

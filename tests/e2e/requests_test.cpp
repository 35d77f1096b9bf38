// Requests as a person gives them to `sorvel do`: the memory commands with
// what they leave in the data folder, the brain checks' sentences, and saved
// steps replayed into Wine's notepad.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "system/files.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

class DoRequests : public ::testing::Test {
 protected:
  ProgramRun run(const std::wstring& request,
                 const std::map<std::string, std::optional<std::string>>& extra = {}) {
    return testing::run_sorvel_do(request, roaming.path(), local.path(), extra);
  }
  std::string data_file(const wchar_t* name) {
    return read_whole_file(roaming.path() / L"Sorvel" / name).value_or("<missing>");
  }

  void save_steps(const nlohmann::json& routines) {
    std::filesystem::create_directories(roaming.path() / L"Sorvel");
    ASSERT_TRUE(write_file_flushed(roaming.path() / L"Sorvel" / L"saved-steps.json", routines.dump(2)));
  }

  TempFolder roaming{"do-roaming"}, local{"do-local"};
};

// Saved steps are found by the app in front, so notepad must hold the focus
// when the request comes.
bool notepad_in_front(const testing::Notepad& notepad) {
  return notepad.edit() != nullptr && testing::window_to_front(notepad.window()) &&
         testing::wait_until([&] { return GetForegroundWindow() == notepad.window(); });
}

TEST_F(DoRequests, SavedStepsForTheAppInFrontAreReplayedWithoutABrain) {
  save_steps(nlohmann::json::array({{{"app", "notepad"},
                                     {"request", "type my greeting"},
                                     {"steps",
                                      {{{"action", "keys"}, {"keys", "h"}},
                                       {{"action", "keys"}, {"keys", "i"}},
                                       {{"action", "keys"}, {"keys", "shift+1"}}}}}}));
  testing::Notepad notepad;
  ASSERT_TRUE(notepad_in_front(notepad)) << "notepad did not come to the front";

  ProgramRun replay = run(L"type my greeting");
  ASSERT_TRUE(replay.started);
  EXPECT_EQ(replay.exit_code, 0u) << replay.err;
  // Each step is shown as it is done; the time taken varies.
  EXPECT_TRUE(
      replay.out.starts_with("You: type my greeting\n(\u2713 1/3 Pressed h)\n(\u2713 2/3 Pressed i)\n"
                             "(\u2713 3/3 Pressed shift+1)\n(\u2713 All 3 steps done in "))
      << replay.out << replay.err;
  EXPECT_TRUE(replay.out.ends_with(" s)\nSorvel: Done, from the steps that worked before, with no brain.\n"))
      << replay.out;
  EXPECT_TRUE(testing::wait_until([&] { return notepad.text() == "hi!"; })) << notepad.text();
  const std::string history = data_file(L"history.jsonl");
  EXPECT_NE(history.find("\"brain\":\"saved steps\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"how\":\"finished\""), std::string::npos) << history;
  EXPECT_NE(data_file(L"saved-steps.json").find("type my greeting"), std::string::npos);
}

TEST_F(DoRequests, SavedStepsThatFailAreDeletedAndTheRequestGoesOn) {
  // The same request for another app is a routine of its own and stays.
  const nlohmann::json other = {
      {"app", "wordpad"}, {"request", "type my greeting"}, {"steps", {{{"action", "keys"}, {"keys", "h"}}}}};
  // Wine's notepad has no "Bold" to click: as if the app had changed since.
  save_steps(nlohmann::json::array({{{"app", "notepad"},
                                     {"request", "type my greeting"},
                                     {"steps",
                                      {{{"action", "keys"}, {"keys", "h"}},
                                       {{"action", "click"}, {"name", "Bold"}},
                                       {{"action", "keys"}, {"keys", "i"}}}}},
                                    other}));
  testing::Notepad notepad;
  ASSERT_TRUE(notepad_in_front(notepad)) << "notepad did not come to the front";

  ProgramRun replay = run(L"type my greeting");
  ASSERT_TRUE(replay.started);
  EXPECT_EQ(replay.exit_code, 0u) << replay.err;
  // No brain is chosen, so the request ends at the brain checks.
  EXPECT_EQ(replay.out,
            "You: type my greeting\n(\u2713 1/3 Pressed h)\n(\u2717 2/3 Nothing named \"Bold\" was clear in "
            "the list.)\n(The saved steps did not work any more.)\n(Choose a brain first: sorvel brain)\n")
      << replay.err;
  EXPECT_TRUE(testing::wait_until([&] { return notepad.text() == "h"; })) << notepad.text();
  Sleep(500);
  EXPECT_EQ(notepad.text(), "h") << "a step after the failed one ran";
  const nlohmann::json kept = nlohmann::json::parse(data_file(L"saved-steps.json"), nullptr, false);
  EXPECT_EQ(kept, nlohmann::json::array({other})) << data_file(L"saved-steps.json");
  const std::string history = data_file(L"history.jsonl");
  EXPECT_NE(history.find("\"brain\":\"saved steps\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"how\":\"error\""), std::string::npos) << history;
}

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
            "You: as a job: sort my photos\n(A job needs Claude Code or Codex on this PC, and neither is "
            "ready.)\n");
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

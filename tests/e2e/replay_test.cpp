// Kept steps done again by `sorvel do` with no brain: typed into Wine's
// notepad, and a routine that no longer works forgotten before the request
// goes on to the brain checks.
#include <gtest/gtest.h>

#include "system/files.h"
#include "system/windows/open_windows.h"
#include "system/windows/windows_platform.h"
#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using testing::ProgramRun;
using testing::TempFolder;

class ReplayExe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
    const std::string id = window_id_of(notepad.window());
    PlatformPtr platform = make_windows_platform();
    ASSERT_TRUE(platform->window_action(WindowAction::Show, id));
    ASSERT_TRUE(testing::wait_until([&] {
      auto front = platform->front_window();
      return front && front->id == id;
    }));
  }
  void keep(const std::string& steps) {
    std::filesystem::create_directories(roaming.path() / L"Sorvel");
    ASSERT_TRUE(
        write_whole_file(roaming.path() / L"Sorvel" / L"saved-steps.json",
                         R"([{"app": "notepad", "request": "type the list", "steps": )" + steps + "}]"));
  }
  ProgramRun run(const std::wstring& request) {
    return testing::run_program(testing::beside_this_program(L"sorvel.exe"), L"do \"" + request + L"\"",
                                {{"APPDATA", path_to_utf8(roaming.path())},
                                 {"LOCALAPPDATA", path_to_utf8(local.path())},
                                 {"SORVEL_BRAIN", std::nullopt},
                                 {"SORVEL_WAY", std::nullopt}},
                                60000);
  }
  std::string saved() {
    return read_whole_file(roaming.path() / L"Sorvel" / L"saved-steps.json").value_or("<missing>");
  }

  testing::Notepad notepad;
  TempFolder roaming{"replay-roaming"}, local{"replay-local"};
};

TEST_F(ReplayExe, KeptStepsTypeIntoNotepad) {
  keep(R"([{"action": "keys", "keys": "h"}, {"action": "keys", "keys": "i"}])");
  ProgramRun ran = run(L"type the list");
  ASSERT_TRUE(ran.started);
  EXPECT_EQ(ran.exit_code, 0u) << ran.err;
  EXPECT_NE(ran.out.find("Sorvel: Done, from the steps that worked before, with no brain.\n"),
            std::string::npos)
      << ran.out;
  EXPECT_TRUE(testing::wait_until([&] { return notepad.text() == "hi"; })) << notepad.text();
  EXPECT_NE(saved().find("\"type the list\""), std::string::npos) << saved();
}

TEST_F(ReplayExe, StepsThatFailAreForgottenAndTheRequestGoesOn) {
  keep(R"([{"action": "app", "target": "no such program anywhere"}, {"action": "keys", "keys": "x"}])");
  ProgramRun ran = run(L"type the list");
  ASSERT_TRUE(ran.started);
  EXPECT_EQ(ran.exit_code, 0u) << ran.err;
  EXPECT_TRUE(ran.out.ends_with("(Choose a brain first: sorvel brain)\n")) << ran.out;
  EXPECT_EQ(saved().find("type the list"), std::string::npos) << saved();
  EXPECT_EQ(notepad.text(), "");
}

}  // namespace
}  // namespace sorvel

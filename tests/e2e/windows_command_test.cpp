// `sorvel windows` as a person runs it, with Wine's notepad open.
#include <gtest/gtest.h>

#include <sstream>

#include "system/files.h"
#include "system/windows/open_windows.h"
#include "windows/input_window.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

TEST(WindowsCommandExe, ListsTheRunningNotepad) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  const std::string title = window_title(notepad.window());
  ASSERT_FALSE(title.empty());
  testing::TempFolder roaming;
  testing::TempFolder local;
  testing::ProgramRun run = testing::run_program(
      testing::beside_this_program(L"sorvel.exe"), L"windows",
      {{"APPDATA", path_to_utf8(roaming.path())}, {"LOCALAPPDATA", path_to_utf8(local.path())}});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.err, "");
  // The state word in 10 columns, the app in 20, then the title.
  const std::string tail = " notepad              " + title;
  bool listed = false;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() == 10 + tail.size() && line.ends_with(tail)) {
      const std::string state = line.substr(0, 10);
      EXPECT_TRUE(state == "          " || state == "in front  " || state == "minimized ") << line;
      listed = true;
    }
  }
  EXPECT_TRUE(listed) << run.out;
}

}  // namespace
}  // namespace sorvel

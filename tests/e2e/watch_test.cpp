// `sorvel watch` as a person runs it, while another program types and moves
// the pointer.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <regex>
#include <thread>

#include "system/files.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

void foreign_input() {
  INPUT in[3] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_F24;  // a key no window answers
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  in[2].type = INPUT_MOUSE;
  in[2].mi.dx = 3;
  in[2].mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(3, in, sizeof(INPUT));
}

TEST(WatchCommandExe, ReportsAnotherProgramsInputFor20Seconds) {
  testing::TempFolder roaming;
  testing::TempFolder local;
  std::atomic<bool> running{true};
  std::thread other_program([&] {
    while (running) {
      foreign_input();
      Sleep(400);
    }
  });
  testing::ProgramRun run = testing::run_program(
      testing::beside_this_program(L"sorvel.exe"), L"watch",
      {{"APPDATA", path_to_utf8(roaming.path())}, {"LOCALAPPDATA", path_to_utf8(local.path())}});
  running = false;
  other_program.join();
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("Watching for 20 seconds. Move, click, scroll and type.\n")) << run.out;
  EXPECT_NE(run.out.find("\nProgram: Key\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nProgram moved the mouse\n"), std::string::npos) << run.out;
  std::smatch done;
  ASSERT_TRUE(std::regex_search(run.out, done, std::regex("\nDone\\. ([0-9]+) mouse moves\\.\n$")))
      << run.out;
  EXPECT_GT(std::stoi(done[1]), 0);
}

}  // namespace
}  // namespace sorvel

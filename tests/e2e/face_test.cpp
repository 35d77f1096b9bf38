// The face and bar as a person meets them: the demo's face with its close
// box, and `try voice`, where a click opens the bar's text box and what is
// typed there is answered. xdotool plays the person.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <vector>

#include "e2e/face_windows.h"
#include "e2e/running_sorvel.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::move_and_click;
using testing::run_xdotool;
using testing::RunningSorvel;
using testing::shown_face_windows;
using testing::wait_until;
using testing::window_of_size;

class Face : public testing::DataFolders {
 protected:
  Face() : DataFolders("face") {}
  testing::StandInPowerShell powershell;
};

TEST_F(Face, TheDemoShowsTheFaceAndEndsWhenItsCloseBoxIsClicked) {
  RunningSorvel demo(L"demo", outputs.path(), L"demo");
  ASSERT_TRUE(demo.started());
  const DWORD pid = demo.process_id();
  const std::optional<RECT> face = testing::wait_for_face(pid);
  ASSERT_TRUE(face) << demo.err();
  // Its default place: 210 left of the work area's right edge, 260 above its bottom.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(face->left, work.right - 210);
  EXPECT_EQ(face->top, work.bottom - 260);
  // The samples give the face a bar beside it.
  EXPECT_TRUE(wait_until([&] { return shown_face_windows(pid).size() >= 2; }, 20s));

  // Pointing at the face shows the close box; a click on it ends the demo.
  ASSERT_TRUE(
      run_xdotool(L"mousemove " + std::to_wstring(face->left + 60) + L" " + std::to_wstring(face->top + 60)));
  Sleep(500);
  ASSERT_TRUE(move_and_click(face->left + 14, face->top + 14));
  const std::optional<DWORD> code = demo.wait_exit(30000ms);
  ASSERT_TRUE(code.has_value()) << "the demo did not end";
  EXPECT_EQ(*code, 0u) << demo.err();
  EXPECT_NE(demo.out().find("You pressed Close.\n"), std::string::npos) << demo.out();
}

TEST_F(Face, TryVoiceAnswersWhatIsTypedIntoTheBar) {
  RunningSorvel run(L"try voice", outputs.path(), L"try-voice");
  const std::optional<RECT> face = testing::open_try_voice_text_box(run);
  ASSERT_TRUE(face);
  const DWORD pid = run.process_id();

  // An Enter from a program leaves the box open.
  ASSERT_TRUE(run_xdotool(L"type hello"));
  Sleep(800);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_RETURN;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
  Sleep(800);
  EXPECT_TRUE(window_of_size(pid, 370, -1).has_value());

  // The keyboard's Enter sends it; the answer's bar is fitted to its text.
  ASSERT_TRUE(run_xdotool(L"key Return"));
  EXPECT_TRUE(wait_until([&] { return !window_of_size(pid, 370, -1).has_value(); }, 20s));
  EXPECT_TRUE(wait_until(
      [&] {
        for (const RECT& r : shown_face_windows(pid))
          if (r.right - r.left != 124 && r.right - r.left != 370) return true;
        return false;
      },
      20s));

  // A drag of the face stores its place.
  ASSERT_TRUE(
      run_xdotool(L"mousemove " + std::to_wstring(face->left + 62) + L" " + std::to_wstring(face->top + 58)));
  Sleep(300);
  ASSERT_TRUE(run_xdotool(L"mousedown 1"));
  Sleep(300);
  ASSERT_TRUE(run_xdotool(L"mousemove " + std::to_wstring(face->left - 138) + L" " +
                          std::to_wstring(face->top - 42)));
  Sleep(300);
  ASSERT_TRUE(run_xdotool(L"mouseup 1"));
  EXPECT_TRUE(wait_until(
      [&] {
        const std::optional<std::string> settings = file(L"settings.toml");
        return settings && settings->find("place") != std::string::npos;
      },
      20s));
  const std::optional<std::string> settings = file(L"settings.toml");
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->find(std::to_string(face->left - 200) + " " + std::to_string(face->top - 100)),
            std::string::npos)
      << *settings;
}

}  // namespace
}  // namespace sorvel

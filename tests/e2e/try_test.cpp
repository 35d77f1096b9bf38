// `try notepad`, `doctor --json`, `times` and `try screen-text` as a person
// meets them, each with data folders of its own on the one display, one after
// another. xdotool plays the person.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "e2e/face_windows.h"
#include "e2e/running_sorvel.h"
#include "system/files.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::RunningSorvel;
using testing::wait_until;

// The Notepad windows on the desktop, newest last as the system lists them.
std::vector<HWND> notepad_windows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(w, name, 32);
        if (std::wstring(name) == L"Notepad" && IsWindowVisible(w))
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string edit_text(HWND notepad) {
  HWND edit = FindWindowExW(notepad, nullptr, L"Edit", nullptr);
  if (!edit) return {};
  wchar_t buf[8192];
  const LRESULT n = SendMessageW(edit, WM_GETTEXT, std::size(buf), reinterpret_cast<LPARAM>(buf));
  return from_wide(std::wstring_view(buf, static_cast<std::size_t>(n)));
}

// Ends the Notepad a run opened, by its process.
void end_notepad(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!pid) return;
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return;
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
}

class Try : public testing::DataFolders {
 protected:
  Try() : DataFolders("try") {}
  void TearDown() override {
    for (HWND w : notepad_windows()) end_notepad(w);
    testing::end_children_of(started_ids);
  }
  ProgramRun run(const std::wstring& args) {
    ProgramRun r = testing::run_program(testing::beside_this_program(L"sorvel.exe"), args, {}, 60000);
    started_ids.push_back(r.process_id);
    return r;
  }
  std::vector<DWORD> started_ids;
  testing::StandInPowerShell powershell;
};

TEST_F(Try, NotepadTypesTheSampleAndTheXEndsTheRun) {
  ASSERT_TRUE(notepad_windows().empty()) << "a Notepad was open before the try";
  RunningSorvel sorvel(L"try notepad", outputs.path(), L"try-notepad");
  ASSERT_TRUE(sorvel.started());
  started_ids.push_back(sorvel.process_id());
  const std::string done = "Done.\nClick the X on Sorvel to close.\n";
  ASSERT_TRUE(wait_until([&] { return sorvel.out().find(done) != std::string::npos; }, 90s))
      << sorvel.out() << sorvel.err();
  EXPECT_EQ(sorvel.out(), "Hands off. Touch the mouse or keyboard to pause me. Esc twice stops.\n" + done);
  const std::vector<HWND> opened = notepad_windows();
  ASSERT_EQ(opened.size(), 1u);
  const std::string typed = edit_text(opened.front());
  EXPECT_EQ(typed, "Hello from Sorvel. \u09AC\u09BE\u0982\u09B2\u09BE \U0001F600 ");
  EXPECT_EQ(typed.size(), 40u);

  // The run goes on after its scenario, until the person clicks the X.
  EXPECT_FALSE(sorvel.wait_exit(1000ms).has_value());
  const std::optional<RECT> face = testing::wait_for_face(sorvel.process_id());
  ASSERT_TRUE(face) << sorvel.err();
  ASSERT_TRUE(testing::run_xdotool(L"mousemove " + std::to_wstring(face->left + 60) + L" " +
                                   std::to_wstring(face->top + 60)));
  Sleep(500);
  ASSERT_TRUE(testing::move_and_click(face->left + 14, face->top + 14));
  const std::optional<DWORD> code = sorvel.wait_exit(30000ms);
  ASSERT_TRUE(code.has_value()) << "the try did not end";
  EXPECT_EQ(*code, 0u) << sorvel.err();
}

TEST_F(Try, DoctorOnANewPrefixSaysWhatIsMissingInOneLine) {
  ProgramRun doctor = run(L"doctor --json");
  EXPECT_EQ(doctor.exit_code, 0u) << doctor.err;
  const std::string whisper = path_to_utf8(local.path() / L"Sorvel" / L"whisper" / L"whisper-server.exe");
  std::string escaped;
  for (char c : whisper) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(
      doctor.out,
      "[{\"fine\":true,\"part\":\"Settings\",\"words\":\"Read fine, or not made yet.\"},"
      "{\"fine\":true,\"part\":\"Monitors\",\"words\":\"1 found, scaled 100%.\"},"
      "{\"fine\":false,\"part\":\"Picture\",\"words\":\"The screen came out black. It may be protected or "
      "locked.\"},"
      "{\"fine\":true,\"part\":\"Mouse and keyboard\",\"words\":\"Allowed.\"},"
      "{\"fine\":true,\"part\":\"Microphone\",\"words\":\"There is one. It was not opened.\"},"
      "{\"fine\":true,\"part\":\"Speakers\",\"words\":\"There are some. Nothing was played.\"},"
      "{\"fine\":false,\"part\":\"Whisper and Kokoro\",\"words\":\"Voice is not installed: " +
          escaped +
          " is missing.\"},"
          "{\"fine\":true,\"part\":\"Voice ID\",\"words\":\"The Voice ID model is not installed.\"},"
          "{\"fine\":false,\"part\":\"llama.cpp\",\"words\":\"llama.cpp was not found, so the local model "
          "cannot run.\"},"
          "{\"fine\":false,\"part\":\"Models\",\"words\":\"No models folder chosen: sorvel brain local "
          "<folder>\"},"
          "{\"fine\":false,\"part\":\"Claude Code\",\"words\":\"Not installed. Only needed to use it as the "
          "brain.\"},"
          "{\"fine\":false,\"part\":\"Claude API key\",\"words\":\"Not there. Only needed for the Claude "
          "API.\"},"
          "{\"fine\":false,\"part\":\"Codex\",\"words\":\"Not installed. Only needed to use it as the "
          "brain.\"},"
          "{\"fine\":false,\"part\":\"Gemini API key\",\"words\":\"Not there. Only needed for Gemini "
          "Live.\"}]\n");
  EXPECT_EQ(doctor.err, "");
}

TEST_F(Try, TimesMakesHandTimesOnceThenReports) {
  const std::filesystem::path hand = roaming.path() / L"Sorvel" / L"hand-times.csv";
  ProgramRun first = run(L"times");
  EXPECT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_TRUE(
      first.out.starts_with("Made " + path_to_utf8(hand) +
                            " for your times by hand. Fill it in and run this again.\n\n## Test tasks\n"))
      << first.out;
  EXPECT_EQ(read_whole_file(hand).value_or("").size(), 234u);
  ProgramRun second = run(L"times");
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_TRUE(second.out.starts_with("## Test tasks\n")) << second.out;
  EXPECT_TRUE(second.out.ends_with("No task times yet: use Sorvel, and each request is written down.\n\n"));
  EXPECT_EQ(run(L"times --since 2025-3-01").err, "Use: sorvel times [--since YYYY-MM-DD]\n");
}

TEST_F(Try, ScreenTextReadsTheFrontWindowOrSaysThereIsNone) {
  const std::string countdown =
      "Click the window to read. Reading in 3...\nClick the window to read. Reading in 2...\n"
      "Click the window to read. Reading in 1...\n";
  ProgramRun nothing = run(L"try screen-text");
  EXPECT_EQ(nothing.exit_code, 1u);
  EXPECT_EQ(nothing.out, countdown);
  EXPECT_EQ(nothing.err, "No window is in front.\n");

  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
  SetForegroundWindow(notepad.window());
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == notepad.window(); }));
  ProgramRun read = run(L"try screen-text");
  EXPECT_EQ(read.exit_code, 0u) << read.err;
  EXPECT_TRUE(read.out.starts_with(countdown +
                                   "notepad, title \"Untitled - Notepad\"\n0 named of 0 things, read in "))
      << read.out;
  EXPECT_TRUE(read.out.ends_with(" ms.\n")) << read.out;
}

}  // namespace
}  // namespace sorvel

// Instant commands that change something, through `sorvel do` as a person
// types them: timers kept in timers.txt and fired by a running copy, and
// Wine's notepad typed into, minimized and asked to close.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>

#include "e2e/running_sorvel.h"
#include "system/files.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::RunningSorvel;

class TimersAndActs : public testing::DataFolders {
 protected:
  TimersAndActs() : DataFolders("timers-acts") {}
  void TearDown() override { testing::end_children_of(started_ids); }

  ProgramRun run(const std::wstring& args) {
    const std::map<std::string, std::optional<std::string>> env{
        {"SORVEL_BRAIN", std::nullopt}, {"SORVEL_PRIVATE", std::nullopt}, {"SORVEL_WAY", std::nullopt}};
    ProgramRun r = testing::run_program(testing::beside_this_program(L"sorvel.exe"), args, env, 60000);
    started_ids.push_back(r.process_id);
    return r;
  }
  ProgramRun ask(const std::string& request) { return run(L"do \"" + to_wide(request) + L"\""); }
  std::string timers() { return file(L"timers.txt").value_or("<missing>"); }

  std::vector<DWORD> started_ids;
  // The app run's Start-menu list asks PowerShell, which Wine lacks.
  testing::StandInPowerShell powershell;
};

TEST_F(TimersAndActs, TimersAreKeptInTheFileUntilCancelled) {
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  ProgramRun set = ask("set a timer for 10 minutes");
  ASSERT_TRUE(set.started);
  EXPECT_EQ(set.exit_code, 0u) << set.err;
  EXPECT_EQ(set.out, "You: set a timer for 10 minutes\nSorvel: Timer set for 10 minutes.\n");
  const std::regex one_line("([0-9]+)\tYour 10 minutes timer is done\\.\n");
  std::smatch m;
  const std::string first = timers();
  ASSERT_TRUE(std::regex_match(first, m, one_line)) << first;
  const std::uint64_t due = std::stoull(m[1]);
  EXPECT_GE(due, before + 600);
  EXPECT_LE(due, static_cast<std::uint64_t>(std::time(nullptr)) + 600);

  ProgramRun bengali = ask("৫ মিনিটের টাইমার দাও");
  EXPECT_EQ(bengali.exit_code, 0u) << bengali.err;
  EXPECT_EQ(bengali.out, "You: ৫ মিনিটের টাইমার দাও\nSorvel: 5 মিনিটের টাইমার দিয়েছি।\n");
  const std::string both = timers();
  EXPECT_TRUE(both.starts_with(first)) << both;
  EXPECT_TRUE(both.ends_with("\tYour 5 minutes timer is done.\n")) << both;

  ProgramRun left = ask("how much time is left");
  EXPECT_EQ(left.exit_code, 0u) << left.err;
  EXPECT_TRUE(std::regex_match(
      left.out,
      std::regex("You: how much time is left\nSorvel: (4 minutes [0-9]+ seconds|5 minutes) left\\.\n")))
      << left.out;

  ProgramRun cancel = ask("cancel all timers");
  EXPECT_EQ(cancel.exit_code, 0u) << cancel.err;
  EXPECT_EQ(cancel.out, "You: cancel all timers\nSorvel: Cancelled 2 timers.\n");
  EXPECT_EQ(timers(), "");
}

TEST_F(TimersAndActs, ATimerSetByDoFiresInTheNextRunningCopy) {
  // Long enough to outlast the `do` run itself, which would otherwise say it.
  ProgramRun set = ask("set a timer for 8 seconds");
  EXPECT_EQ(set.out, "You: set a timer for 8 seconds\nSorvel: Timer set for 8 seconds.\n") << set.err;
  ASSERT_TRUE(timers().ends_with("\tYour 8 seconds timer is done.\n")) << timers();

  RunningSorvel app(L"start", outputs.path(), L"start");
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  // Said once the copy is up; it then leaves the file.
  EXPECT_TRUE(testing::wait_until([&] { return timers().empty(); }, 60s)) << timers();
  EXPECT_EQ(run(L"app --toggle").exit_code, 0u);
  ASSERT_TRUE(app.wait_exit(30000ms).has_value()) << "the running copy did not close";
  EXPECT_EQ(timers(), "");
}

TEST_F(TimersAndActs, NotepadTypedIntoMinimizedAndAskedToClose) {
  testing::Notepad notepad;
  ASSERT_NE(notepad.edit(), nullptr) << "notepad did not start";
  ASSERT_TRUE(testing::window_to_front(notepad.window()));
  ASSERT_TRUE(testing::drawn_at(POINT{1000, 300}));

  ProgramRun typed = ask("type \\\"Hello from Sorvel\\\"");
  EXPECT_EQ(typed.exit_code, 0u) << typed.err;
  EXPECT_EQ(typed.out, "You: type \"Hello from Sorvel\"\nSorvel: Typed it.\n");
  EXPECT_TRUE(testing::wait_until([&] { return notepad.text() == "Hello from Sorvel"; })) << notepad.text();

  ProgramRun minimized = ask("minimize notepad");
  EXPECT_EQ(minimized.exit_code, 0u) << minimized.err;
  EXPECT_EQ(minimized.out, "You: minimize notepad\nSorvel: Minimized Notepad.\n");
  EXPECT_TRUE(testing::wait_until([&] { return IsIconic(notepad.window()) != FALSE; }));

  // Back in front, with its text unsaved: it asks to save and stays.
  ShowWindow(notepad.window(), SW_RESTORE);
  ASSERT_TRUE(testing::window_to_front(notepad.window()));
  ProgramRun closed = ask("close it");
  EXPECT_EQ(closed.exit_code, 0u) << closed.err;
  EXPECT_EQ(closed.out,
            "You: close it\nSorvel: I asked it to close. It may be waiting for you, to save first.\n");
  EXPECT_NE(IsWindow(notepad.window()), FALSE);
}

}  // namespace
}  // namespace sorvel

// `sorvel do "as a job: ..."` as a person runs it: the question confirmed
// with a click on the bar's Confirm (xdotool), our stand-in claude.exe
// sorting the folder through Sorvel's own `sorvel mcp` and the job tools, and
// `do` waiting for the job before it ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/face_windows.h"
#include "e2e/job_environment.h"
#include "e2e/running_sorvel.h"
#include "support/file_text.h"
#include "windows/brain_peers.h"
#include "windows/buttons_window.h"
#include "windows/input_window.h"
#include "windows/job_build_folder.h"
#include "windows/standin_runs.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class JobDo : public DataFolders {
 protected:
  JobDo() : DataFolders("job-do") {}
};

TEST_F(JobDo, AConfirmedJobSortsTheFolderAndDoWaitsForIt) {
  TempFolder bin("job-do-bin");
  fs::copy_file(beside_this_program(L"standin_claude.exe"), bin.path() / "claude.exe");
  BuildFolder work;
  const fs::path folder = work.path() / "Photos";
  put_file(folder / "a.jpg", "jpeg bytes");
  put_file(folder / "b.png", "png bytes");
  const std::string user = "\"type\":\"user\"";
  ASSERT_TRUE(write_file_flushed(
      outputs.path() / "script.txt",
      user + "\t!mcp now {\"text\":\"Sorting the pictures\"}\n" + user +
          "\t!mcp make_folder {\"path\":\"Pictures\"}\n" + user +
          "\t!mcp move {\"from\":\"a.jpg\",\"to\":\"Pictures/a.jpg\"}\n" + user +
          "\t!mcp move {\"from\":\"b.png\",\"to\":\"Pictures/b.png\"}\n" + user +
          "\t{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"I put the "
          "pictures in Pictures.\"}\n"));

  // Without a window manager X gives keys to the window under the pointer,
  // and xdotool's keys reach Wine's hooks only through a Wine window.
  ButtonsWindow buttons(outputs.path() / "buttons.log", RECT{100, 100, 520, 240});
  ASSERT_NE(buttons.window(), nullptr);
  ASSERT_TRUE(buttons.bring_to_front());
  ASSERT_TRUE(run_xdotool(L"mousemove 300 170"));

  const std::vector<std::unique_ptr<ScopedEnv>> scoped =
      stand_in_job_environment(outputs.path() / "script.txt", outputs.path(), bin.path());
  RunningSorvel run(L"do \"as a job: sort the files in " + folder.wstring() + L" by type\"", outputs.path(),
                    L"job");
  ASSERT_TRUE(run.started());

  // A job's question has no points on the screen, so only its Confirm
  // starts the job. The pointer goes back to the buttons window after the
  // click, where the X focus was; a click Wine lost is made again.
  std::optional<RECT> bar;
  ASSERT_TRUE(wait_until([&] { return (bar = question_bar(run.process_id())).has_value(); }, 90s))
      << run.out() << run.err();
  const POINT confirm = confirm_on_bar(*bar);
  const auto started = [&] { return job_claude_started(outputs.path()); };
  for (int attempt = 0; attempt < 3 && !started() && !run.wait_exit(0ms); ++attempt) {
    ASSERT_TRUE(run_xdotool(L"mousemove " + std::to_wstring(confirm.x) + L" " + std::to_wstring(confirm.y) +
                            L" sleep 0.6 click 1 mousemove 300 170"));
    (void)wait_until(started, 5s);
  }
  ASSERT_TRUE(started()) << run.out() << run.err()
                         << "\nbuttons: " << read_whole_file(outputs.path() / "buttons.log").value_or("");
  const std::optional<DWORD> code = run.wait_exit(120s);
  ASSERT_TRUE(code) << run.out() << run.err();
  EXPECT_EQ(*code, 0u) << run.err();

  const std::string out = run.out();
  EXPECT_NE(out.find("(Look at Sorvel to confirm: Start a job for Claude Code in \"Photos\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Sorvel: The job started in Photos."), std::string::npos) << out << run.err();
  EXPECT_NE(out.find("Job: I put the pictures in Pictures."), std::string::npos) << out << run.err();
  EXPECT_EQ(file_text(folder / "Pictures" / "a.jpg"), "jpeg bytes");
  EXPECT_EQ(file_text(folder / "Pictures" / "b.png"), "png bytes");
  EXPECT_FALSE(fs::exists(folder / "a.jpg"));

  std::string history = file(L"history.jsonl").value_or("");
  while (!history.empty() && history.back() == '\n') history.pop_back();
  const std::string last =
      history.substr(history.rfind('\n') == std::string::npos ? 0 : history.rfind('\n') + 1);
  EXPECT_NE(last.find("\"brain\":\"job claude-code\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"how\":\"finished\""), std::string::npos) << last;
  EXPECT_TRUE(none_left(L"claude.exe"));
  EXPECT_TRUE(none_left(L"sorvel.exe"));
}

}  // namespace
}  // namespace sorvel::testing

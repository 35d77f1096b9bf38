// A file job that Sorvel's end cuts off, as a person meets it: started with
// `sorvel do "as a job: ..."` and a click on the bar's Confirm, our stand-in
// claude.exe changes notes.txt through the job's tools and then works on,
// and Sorvel ends. Killed, the next `sorvel app` offers the job's undo in the
// history and brings the old text back; told by Windows that the session
// ends, it ends the job, writes its history record and removes its door
// files before it goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/face_windows.h"
#include "e2e/job_environment.h"
#include "e2e/page_requests.h"
#include "e2e/running_sorvel.h"
#include "support/file_text.h"
#include "windows/brain_peers.h"
#include "windows/buttons_window.h"
#include "windows/job_build_folder.h"
#include "windows/standin_runs.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class JobCutOff : public DataFolders {
 protected:
  JobCutOff() : DataFolders("job-cut-off") {
    fs::copy_file(beside_this_program(L"standin_claude.exe"), bin.path() / "claude.exe");
    put_file(folder / "notes.txt", "old text");
    const std::string user = "\"type\":\"user\"";
    // After its change the stand-in answers nothing: the job runs on until
    // Sorvel ends.
    EXPECT_TRUE(write_file_flushed(outputs.path() / "script.txt",
                                   user + "\t!mcp now {\"text\":\"Tidying the notes\"}\n" + user +
                                       "\t!mcp change {\"path\":\"notes.txt\",\"text\":\"new text\"}\n"));
    scoped = stand_in_job_environment(outputs.path() / "script.txt", outputs.path(), bin.path());
  }

  // Without a window manager X gives keys and clicks to the window under the
  // pointer, and xdotool's input reaches Wine's hooks only through a Wine
  // window: the pointer rests on the buttons window between clicks.
  bool pointer_on_buttons() {
    return buttons.window() && buttons.bring_to_front() && run_xdotool(L"mousemove 300 170");
  }

  // Clicks the Confirm of the question on the bar until `done` holds.
  bool confirm_until(const RunningSorvel& run, const std::function<bool()>& done) {
    std::optional<RECT> bar;
    if (!wait_until([&] { return (bar = question_bar(run.process_id())).has_value(); }, 90s)) return false;
    const POINT confirm = confirm_on_bar(*bar);
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
      if (!run_xdotool(L"mousemove " + std::to_wstring(confirm.x) + L" " + std::to_wstring(confirm.y) +
                       L" sleep 0.6 click 1 mousemove 300 170"))
        return false;
      (void)wait_until(done, 5s);
    }
    return done();
  }

  // The running job's record on disk, once its change is logged.
  bool job_record_written() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data(L"jobs"), ec))
      if (fs::exists(entry.path() / "job.json")) return true;
    return false;
  }

  // Starts the job and waits until it has changed notes.txt.
  std::unique_ptr<RunningSorvel> start_job_midway() {
    auto run = std::make_unique<RunningSorvel>(
        L"do \"as a job: tidy the notes in " + folder.wstring() + L"\"", outputs.path(), L"job");
    EXPECT_TRUE(run->started());
    EXPECT_TRUE(confirm_until(*run, [&] { return job_claude_started(outputs.path()); }))
        << run->out() << run->err();
    EXPECT_TRUE(wait_until(
        [&] { return file_text(folder / "notes.txt") == "new text" && job_record_written(); }, 60s))
        << run->out() << run->err();
    return run;
  }

  std::vector<json> history_lines() {
    std::vector<json> out;
    const std::string text = file(L"history.jsonl").value_or("");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      json line = json::parse(text.substr(at, end - at), nullptr, false);
      if (line.is_object()) out.push_back(std::move(line));
      at = end + 1;
    }
    return out;
  }

  TempFolder bin{"job-cut-off-bin"};
  BuildFolder work;
  fs::path folder = work.path() / "Photos";
  ButtonsWindow buttons{outputs.path() / "buttons.log", RECT{100, 100, 520, 240}};
  std::vector<std::unique_ptr<ScopedEnv>> scoped;
};

TEST_F(JobCutOff, AJobOfAKilledSorvelIsUndoneFromTheNextOnesHistory) {
  ASSERT_TRUE(pointer_on_buttons());
  {
    std::unique_ptr<RunningSorvel> run = start_job_midway();
    ASSERT_FALSE(HasFailure());
    // Killed as a crash or a forced restart would end it: no shut-down runs.
  }
  for (const json& line : history_lines())
    EXPECT_NE(line.value("brain", ""), "job claude-code") << line.dump();
  ASSERT_TRUE(none_left(L"claude.exe"));

  // The next start, with its page in our stand-in Edge. The killed run's
  // door files are still there; the new run writes its own.
  fs::remove(data(L"door.txt"));
  fs::remove(data(L"add-on-door.txt"));
  TempFolder programs("job-cut-off-programs"), edge_records("job-cut-off-edge");
  ScopedEnv x86("ProgramFiles(x86)", path_to_utf8(programs.path()));
  ScopedEnv plain("ProgramFiles", path_to_utf8(programs.path() / L"none"));
  ScopedEnv edge_env("EDGE_STANDIN_DIR", path_to_utf8(edge_records.path()));
  const fs::path edge = programs.path() / L"Microsoft" / L"Edge" / L"Application";
  fs::create_directories(edge);
  fs::copy_file(beside_this_program(L"standin_msedge.exe"), edge / L"msedge.exe");
  RunningSorvel app(L"app", outputs.path(), L"app");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  std::vector<Record> opened;
  ASSERT_TRUE(wait_until([&] { return !(opened = records_in(edge_records.path())).empty(); }, 30s))
      << app.err();
  std::smatch address;
  const std::string first = opened[0].all("arg").at(0);
  ASSERT_TRUE(
      std::regex_match(first, address, std::regex("--app=http://127\\.0\\.0\\.1:([0-9]+)/([0-9a-f]{32})")))
      << first;
  const auto port = static_cast<std::uint16_t>(std::stoi(address[1]));
  std::smatch base;
  const std::string page = ask_page(port, "GET", "/" + std::string(address[2])).body;
  ASSERT_TRUE(std::regex_search(page, base, std::regex("/([0-9a-f]{32})/")));
  const std::string root = "/" + std::string(base[1]) + "/";
  ASSERT_TRUE(
      wait_until([&] { return status(ask_page(port, "GET", root + "state")) == "HTTP/1.1 200 OK"; }, 120s))
      << app.err();

  // The history offers the job's undo.
  const json tasks = json::parse(ask_page(port, "GET", root + "history").body, nullptr, false)["tasks"];
  ASSERT_TRUE(tasks.is_array() && !tasks.empty()) << tasks.dump();
  const json& job = tasks[0];
  EXPECT_EQ(job.value("request", ""), "Job in Photos: tidy the notes in " + path_to_utf8(folder));
  EXPECT_EQ(job.value("how", ""), "stopped");
  EXPECT_EQ(job.value("brain", ""), "job claude-code");
  ASSERT_TRUE(job.value("canUndo", false)) << job.dump();

  // The person clicks, asks for the undo and confirms it on the bar. Under
  // Wine the app's window may not answer in time right after its start; an
  // undo refused or stopped for that is asked for again.
  const auto old_text = [&] { return file_text(folder / "notes.txt") == "old text"; };
  const auto give_ups = [&] {
    const std::string state = ask_page(port, "GET", root + "state?after=0").body;
    std::size_t n = 0;
    for (std::string_view sentence : {"there is no Confirm button yet", "My window stopped answering"})
      for (std::size_t at = state.find(sentence); at != std::string::npos; at = state.find(sentence, at + 1))
        ++n;
    return n;
  };
  for (int attempt = 0; attempt < 3 && !old_text(); ++attempt) {
    const std::size_t before = give_ups();
    const auto given_up = [&] { return give_ups() > before; };
    ASSERT_TRUE(pointer_on_buttons());
    ASSERT_TRUE(run_xdotool(L"click 1"));
    Reply undo;
    ASSERT_TRUE(wait_until(
        [&] {
          undo = ask_page(port, "POST", root + "history-undo", job.value("id", ""));
          return status(undo) == "HTTP/1.1 200 OK";
        },
        3s))
        << undo.body;
    if (!wait_until([&] { return question_bar(app.process_id()).has_value() || given_up(); }, 60s)) break;
    if (question_bar(app.process_id())) (void)confirm_until(app, old_text);
    if (!old_text()) Sleep(2000);
  }
  EXPECT_TRUE(old_text()) << app.err() << ask_page(port, "GET", root + "state?after=0").body;
  ASSERT_TRUE(run_xdotool(L"click 1"));
  ASSERT_TRUE(
      wait_until([&] { return status(ask_page(port, "POST", root + "quit")) == "HTTP/1.1 200 OK"; }, 3s));
  EXPECT_EQ(app.wait_exit(30s).value_or(99), 0u) << app.err();
}

// What Windows sends every top-level window when the session ends: the
// question, then the end itself, which the window may take a while to
// answer.
void end_the_session_of(DWORD process) {
  const std::vector<HWND> windows = windows_of(process);
  DWORD_PTR answer = 0;
  for (HWND window : windows)
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
  for (HWND window : windows)
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer);
}

TEST_F(JobCutOff, TheSessionsEndEndsTheJobAndTakesTheDoorFilesAway) {
  ASSERT_TRUE(pointer_on_buttons());
  std::unique_ptr<RunningSorvel> run = start_job_midway();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(file(L"door.txt") && file(L"add-on-door.txt"));

  end_the_session_of(run->process_id());
  EXPECT_TRUE(run->wait_exit(60s).has_value()) << run->err();
  const std::vector<json> lines = history_lines();
  ASSERT_FALSE(lines.empty());
  const json& last = lines.back();
  EXPECT_EQ(last.value("brain", ""), "job claude-code") << last.dump();
  EXPECT_EQ(last.value("how", ""), "stopped");
  EXPECT_TRUE(last.value("answer", "").starts_with("I stopped the job.")) << last.dump();
  EXPECT_TRUE(last.contains("undo") && last["undo"].is_object()) << last.dump();
  EXPECT_FALSE(file(L"door.txt").has_value());
  EXPECT_FALSE(file(L"add-on-door.txt").has_value());
  EXPECT_FALSE(job_record_written());
  EXPECT_TRUE(none_left(L"claude.exe"));
}

}  // namespace
}  // namespace sorvel::testing

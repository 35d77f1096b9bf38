// Whole file jobs as Windows runs them: our stand-in claude.exe and codex.exe
// on PATH start Sorvel's real `sorvel mcp` from what their command line names
// and call the job tools through a door listening on loopback, on a folder
// beside the test program. Each job ends with its phase, words, history
// record, task-times row and files, and leaves no child, no tool
// configuration and no token behind.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "app_run/records.h"
#include "brain/handler.h"
#include "brain/sessions.h"
#include "brain/claude_code.h"
#include "brain/codex.h"
#include "door.h"
#include "history.h"
#include "instant/timers.h"
#include "memory.h"
#include "routines.h"
#include "job/folder_rules.h"
#include "job/run.h"
#include "job/start.h"
#include "live.h"
#include "settings.h"
#include "support/file_text.h"
#include "support/temp_folder.h"
#include "system/env.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "windows/brain_peers.h"
#include "windows/buttons_window.h"
#include "windows/forwarding_platform.h"
#include "windows/job_build_folder.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The real platform with a clock that can be moved on and an input watch
// that the test says is alive (no hooks run here).
class JobPlatform final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  Duration clock_now() const override { return real_->clock_now() + Duration(offset_ns.load()); }
  bool input_watch_alive() const override { return watch_alive.load(); }
  std::atomic<std::int64_t> offset_ns{0};
  std::atomic<bool> watch_alive{true};
};

// Every file below the folder with its bytes, folders with a trailing slash.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = path_to_utf8(fs::relative(it->path(), folder));
    if (it->is_directory())
      out[name + "/"] = "";
    else
      out[name] = read_whole_file(it->path()).value_or("<unreadable>");
  }
  return out;
}

const std::string user_line = "\"type\":\"user\"";

std::string claude_result(std::string_view text) {
  return json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}}.dump();
}

// A script line calling one job tool.
std::pair<std::string, std::string> call(const std::string& trigger, const std::string& tool,
                                         json arguments) {
  return {trigger, "!mcp " + tool + " " + arguments.dump()};
}

class WineJobs : public ::testing::Test {
 public:
  WineJobs() : appdata_("APPDATA", path_to_utf8(root.path() / "appdata")) {
    seams.own_program = [] { return std::optional(beside_this_program(L"sorvel.exe")); };
    (void)load_history(*history, data() / "history.jsonl");
    slot.platform = platform;
    slot.control = control;
    slot.history = history;
    slot.say = [this](const std::string& text) {
      std::lock_guard g(said_lock);
      said.push_back(text);
    };
    folder = display_path(final_path_of(work.path()).value()) / "Photos";
    fs::create_directories(folder);
    put_file(folder / "a.jpg", "jpeg bytes");
    put_file(folder / "b.png", "png bytes");
    put_file(folder / "notes.txt", "my notes");
    put_file(folder / "old.tmp", "old");
    beside = folder.parent_path() / "Beside";
    put_file(beside / "keep.txt", "keep me");
  }
  ~WineJobs() override {
    std::optional<std::thread> thread;
    {
      std::lock_guard g(slot.thread_lock);
      thread = std::exchange(slot.thread, std::nullopt);
    }
    if (thread && thread->joinable()) thread->join();
  }

  fs::path bin() const { return peers.bin(); }
  fs::path records() const { return peers.records(); }
  fs::path data() const { return *platform->roaming_data_dir(); }
  fs::path claude_config() const { return data() / "claude-code-job" / "sorvel-job-tools.json"; }
  void script(const std::vector<std::pair<std::string, std::string>>& lines) { peers.script(lines); }
  Record record(std::size_t n) { return peers.record(n); }
  std::vector<std::string> said_lines() {
    std::lock_guard g(said_lock);
    return said;
  }
  std::vector<HistoryRecord> history_records() {
    std::lock_guard g(history->lock);
    return history->records;
  }
  std::string last_csv_line() {
    std::string all = read_whole_file(data() / "task-times.csv").value_or("");
    while (!all.empty() && (all.back() == '\n' || all.back() == '\r')) all.pop_back();
    return all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
  }
  bool job_ended(JobState& job) {
    std::lock_guard g(job.lock);
    return job.phase != JobPhase::Running;
  }
  // Waits until the job has made this many changes.
  bool changed(JobState& job, std::size_t n) {
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard g(job.lock);
        if (job.changes.size() >= n) return true;
      }
      Sleep(10);
    }
    return false;
  }

  // Launches the job through the real children, does `during` while it runs
  // and waits for its thread to end; a job still running after two minutes
  // is stopped and the test fails.
  std::shared_ptr<JobState> run(JobRunner runner, const std::function<void(JobState&)>& during = {}) {
    std::shared_ptr<JobState> job = new_job(*platform, "sort the files by type", folder, runner);
    Result<std::shared_ptr<JobState>> launched = launch_job(slot, job, door, child_job_turn(seams));
    EXPECT_TRUE(launched) << launched.error();
    if (!launched) return job;
    if (during) during(*job);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!job_ended(*job) && std::chrono::steady_clock::now() < deadline) Sleep(20);
    if (!job_ended(*job)) {
      ADD_FAILURE() << "the job did not end";
      (void)stop_job(slot);
    }
    std::optional<std::thread> thread;
    {
      std::lock_guard g(slot.thread_lock);
      thread = std::exchange(slot.thread, std::nullopt);
    }
    if (thread && thread->joinable()) thread->join();
    return job;
  }
  // After any job: no child, no tool configuration, no token.
  void nothing_left(const std::optional<std::string>& door_value) {
    EXPECT_TRUE(none_left(L"claude.exe"));
    EXPECT_TRUE(none_left(L"codex.exe"));
    EXPECT_TRUE(none_left(L"sorvel.exe"));
    EXPECT_FALSE(fs::exists(claude_config()));
    if (door_value) EXPECT_FALSE(door_admits(door->port, door_value->substr(door_value->find(' ') + 1)));
    std::lock_guard g(slot.job_lock);
    EXPECT_FALSE(slot.job_running);
  }

  TempFolder root{"wine-jobs"};
  ScopedEnv appdata_;
  StandInPeers peers{root.path()};
  std::shared_ptr<JobPlatform> platform = std::make_shared<JobPlatform>(make_windows_platform());
  LiveLink link{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(),
                std::make_shared<SaidLog>()};
  std::shared_ptr<ControlState> control =
      std::make_shared<ControlState>(platform, link, std::make_shared<ControlEventQueue>(), false);
  std::shared_ptr<DoorState> door = std::make_shared<DoorState>(control, link);
  ListeningDoor listening{door};
  std::shared_ptr<HistoryStore> history = std::make_shared<HistoryStore>();
  BrainChildSeams seams = system_child_seams();
  JobSlot slot;
  BuildFolder work;
  fs::path folder;
  fs::path beside;
  std::mutex said_lock;
  std::vector<std::string> said;
};

// The door value the stand-in claude found in its tool configuration.
std::optional<std::string> claude_door_value(const Record& started) {
  const json config = json::parse(unhex(started.get("file")), nullptr, false);
  if (!config.is_object()) return std::nullopt;
  const json& value = config["mcpServers"]["sorvel"]["env"]["SORVEL_DOOR"];
  return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

TEST_F(WineJobs, ASortByTypeUsesEveryToolAndEndsWithItsUndoAndRecycleList) {
  const std::map<std::string, std::string> beside_before = contents(beside);
  script({call(user_line, "now", {{"text", "Sorting by type"}}),
          // The fence holds through the whole stack.
          call(user_line, "write", {{"path", "../Beside/evil.txt"}, {"text", "x"}}),
          call(user_line, "move", {{"from", "a.jpg"}, {"to", "..\\Beside\\a.jpg"}}),
          call(user_line, "change", {{"path", "../Beside/keep.txt"}, {"text", "changed"}}),
          call(user_line, "read", {{"path", "notes.txt"}}),
          call(user_line, "make_folder", {{"path", "Pictures"}}),
          call(user_line, "move", {{"from", "a.jpg"}, {"to", "Pictures/a.jpg"}}),
          call(user_line, "move", {{"from", "b.png"}, {"to", "Pictures/b.png"}}),
          call(user_line, "write", {{"path", "Pictures/index.txt"}, {"text", "a.jpg b.png"}}),
          call(user_line, "change", {{"path", "notes.txt"}, {"text", "sorted notes"}}),
          call(user_line, "recycle", {{"paths", {"old.tmp"}}}),
          call(user_line, "list", {{"path", "Pictures"}}),
          {user_line, claude_result("Sorted. Pictures holds: {mcp}")}});
  std::shared_ptr<JobState> job = run(JobRunner::ClaudeCode);
  const Record started = record(0);

  // The command line, folder and environment the job gave claude.exe.
  const std::vector<std::string> args = args_of(started);
  const auto after = [&](std::string_view flag) {
    auto it = std::ranges::find(args, flag);
    return it == args.end() || it + 1 == args.end() ? std::string("<missing>") : *(it + 1);
  };
  EXPECT_EQ(after("--allowedTools"),
            "mcp__sorvel__list,mcp__sorvel__read,mcp__sorvel__make_folder,mcp__sorvel__move,"
            "mcp__sorvel__write,mcp__sorvel__change,mcp__sorvel__recycle,mcp__sorvel__now");
  EXPECT_EQ(after("--system-prompt"), job_prompt_text);
  EXPECT_EQ(after("--effort"), "medium");
  EXPECT_EQ(after("--mcp-config"), path_to_utf8(claude_config()));
  EXPECT_EQ(unhex(started.get("folder")), path_to_utf8(data() / "claude-code-job"));
  const std::vector<std::string> missing = started.all("noenv");
  for (const char* key : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "OPENAI_API_KEY"})
    EXPECT_NE(std::ranges::find(missing, key), missing.end()) << key;
  const std::optional<std::string> door_value = claude_door_value(started);
  ASSERT_TRUE(door_value);
  EXPECT_TRUE(door_value->starts_with(std::to_string(door->port) + " ")) << *door_value;

  const json view = job_view_json(slot, *platform);
  EXPECT_EQ(view["phase"], "done");
  const std::string answer = view["answer"];
  EXPECT_TRUE(answer.starts_with("Sorted. Pictures holds: ")) << answer;
  for (const char* name : {"a.jpg", "b.png", "index.txt"})
    EXPECT_NE(answer.find(name), std::string::npos) << answer;
  EXPECT_EQ(view["changes"], 5);
  EXPECT_EQ(view["wishes"], 1);
  const std::string said_text = answer + " It suggests recycling 1 thing: see the job in the window.";
  EXPECT_EQ(said_lines(), std::vector<std::string>{"Job: " + said_text});

  // The files, the old version of the changed one, and the folder beside.
  EXPECT_EQ(contents(folder), (std::map<std::string, std::string>{{"Pictures/", ""},
                                                                  {"Pictures\\a.jpg", "jpeg bytes"},
                                                                  {"Pictures\\b.png", "png bytes"},
                                                                  {"Pictures\\index.txt", "a.jpg b.png"},
                                                                  {"notes.txt", "sorted notes"},
                                                                  {"old.tmp", "old"}}));
  EXPECT_EQ(read_whole_file(data() / "jobs" / job->id / "before" / "1-notes.txt"), "my notes");
  EXPECT_EQ(contents(beside), beside_before);
  {
    std::lock_guard g(job->lock);
    EXPECT_GT(job->bytes_read, 0u);
    ASSERT_EQ(job->recycle.size(), 1u);
    EXPECT_EQ(job->recycle[0].filename(), "old.tmp");
  }

  const std::vector<HistoryRecord> records = history_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request, "Job in Photos: sort the files by type");
  EXPECT_EQ(records[0].answer, said_text);
  EXPECT_EQ(records[0].brain, "job claude-code");
  EXPECT_EQ(records[0].how, "finished");
  EXPECT_EQ(records[0].steps,
            (std::vector<std::string>{"Sorting by type", "Made the folder Pictures",
                                      "Moved a.jpg to Pictures/a.jpg", "Moved b.png to Pictures/b.png",
                                      "Wrote Pictures/index.txt", "Changed notes.txt"}));
  ASSERT_TRUE(records[0].undo);
  EXPECT_EQ(records[0].undo->change.kind, FileChange::Kind::Steps);
  EXPECT_EQ(records[0].undo->change.steps.size(), 5u);
  const std::string stored = read_whole_file(data() / "history.jsonl").value_or("");
  EXPECT_NE(stored.find("\"job claude-code\""), std::string::npos);
  EXPECT_NE(last_csv_line().find(",job claude-code,\"Job in Photos: sort the files by type\","),
            std::string::npos)
      << last_csv_line();
  EXPECT_NE(last_csv_line().find(",0,finished,"), std::string::npos) << last_csv_line();
  // The record names the old version, so the job's folder stays.
  EXPECT_TRUE(fs::exists(data() / "jobs" / job->id));
  nothing_left(door_value);
}

// A program the job's claude started lives no longer than the job.
TEST_F(WineJobs, WhatTheJobsChildStartedEndsWithTheJob) {
  ScopedEnv grandchild("SORVEL_TEST_GRANDCHILD", path_to_utf8(beside_this_program(L"standin_starter.exe")));
  script({{"^", "!spawn"}, {user_line, "!sleep 1000"}, {user_line, claude_result("Nothing to sort.")}});
  std::uint32_t started = 0;
  run(JobRunner::ClaudeCode, [&](JobState&) {
    const fs::path list = peers.records() / "grandchildren.txt";
    for (int i = 0; i < 1000 && started == 0; ++i) {
      started =
          static_cast<std::uint32_t>(std::strtoul(read_whole_file(list).value_or("0").c_str(), nullptr, 10));
      if (started == 0) Sleep(10);
    }
    EXPECT_FALSE(process_gone(started, 0)) << "the grandchild lives while the job runs";
  });
  ASSERT_NE(started, 0u);
  EXPECT_EQ(job_view_json(slot, *platform)["answer"], "Nothing to sort.");
  EXPECT_TRUE(process_gone(started));
  EXPECT_TRUE(none_left(L"standin_starter.exe"));
}

TEST_F(WineJobs, EachWayAClaudeCodeJobEnds) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> script;
    std::function<void(WineJobs&, JobState&)> during;
    const char* phase;
    std::string words;
    const char* how;
    bool changes;
  };
  // Two changes, then claude keeps working until it is ended.
  const std::vector<std::pair<std::string, std::string>> busy = {
      call(user_line, "now", {{"text", "Sorting"}}),
      call(user_line, "make_folder", {{"path", "Pictures"}}),
      call(user_line, "move", {{"from", "a.jpg"}, {"to", "Pictures/a.jpg"}}),
      {user_line, "!sleep 60000"},
      {user_line, claude_result("Too late.")}};
  const auto after_changes = [](std::function<void(WineJobs&, JobState&)> then) {
    return [then](WineJobs& t, JobState& job) {
      ASSERT_TRUE(t.changed(job, 2));
      then(t, job);
    };
  };
  const std::vector<Case> cases = {
      {"no answer",
       {call(user_line, "now", {{"text", "Sorting"}}),
        call(user_line, "write", {{"path", "new.txt"}, {"text", "x"}}),
        {user_line, claude_result("")}},
       {},
       "done",
       "The job is done.",
       "finished",
       true},
      {"stop after changes", busy,
       after_changes([](WineJobs& t, JobState&) { EXPECT_TRUE(stop_job(t.slot)); }), "stopped",
       "I stopped the job.", "stopped", true},
      {"Esc twice", busy, after_changes([](WineJobs& t, JobState&) { t.control->live_stop_all(); }),
       "stopped", "The job was stopped.", "stopped", true},
      {"private mode turned on", busy, after_changes([](WineJobs& t, JobState&) {
         ASSERT_TRUE(remember_choice(*t.platform, {{"private", "on"}}));
       }),
       "stopped", "The job was stopped.", "stopped", true},
      {"the input watch lost", busy,
       after_changes([](WineJobs& t, JobState&) { t.platform->watch_alive = false; }), "stopped",
       "The job was stopped.", "stopped", true},
      {"30 minutes", busy, after_changes([](WineJobs& t, JobState&) {
         t.platform->offset_ns += std::chrono::duration_cast<Duration>(1800s).count();
       }),
       "stopped", "The job took more than 30 minutes, so I stopped it.", "time limit", true},
      {"claude exits mid-turn",
       {call(user_line, "make_folder", {{"path", "Pictures"}}), {user_line, "!exit"}},
       {},
       "failed",
       "Claude Code ended before it had answered.",
       "error",
       true},
      {"claude.exe gone after the start",
       {},
       [](WineJobs&, JobState&) {},
       "failed",
       "Claude Code is not installed.",
       "error",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WineJobs& t = *this;
    // Each case starts afresh: its own folder, records, history and log.
    {
      std::lock_guard g(said_lock);
      said.clear();
    }
    {
      std::lock_guard g(history->lock);
      history->records.clear();
    }
    fs::remove_all(records());
    fs::create_directories(records());
    fs::remove_all(folder);
    put_file(folder / "a.jpg", "jpeg bytes");
    (void)remember_choice(*platform, {{"private", std::nullopt}});
    platform->watch_alive = true;
    platform->offset_ns = 0;
    const bool gone = c.script.empty();
    if (gone) fs::remove(bin() / "claude.exe");
    script(c.script);

    std::shared_ptr<JobState> job = t.run(JobRunner::ClaudeCode, [&](JobState& j) {
      if (c.during) c.during(t, j);
    });
    const json view = job_view_json(slot, *platform);
    EXPECT_EQ(view["phase"], c.phase);
    EXPECT_EQ(view["answer"], c.words);
    const bool undo_note = c.changes && std::string_view(c.phase) != "done";
    const std::string said_text =
        c.words + (undo_note ? " What it changed until then can be undone from History." : "");
    EXPECT_EQ(said_lines(), std::vector<std::string>{"Job: " + said_text});
    const std::vector<HistoryRecord> kept = history_records();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].answer, said_text);
    EXPECT_EQ(kept[0].how, c.how);
    EXPECT_EQ(kept[0].undo.has_value(), c.changes);
    EXPECT_NE(last_csv_line().find(std::string(",0,") + c.how + ","), std::string::npos) << last_csv_line();
    if (undo_note) EXPECT_TRUE(fs::is_directory(folder / "Pictures"));

    std::optional<std::string> door_value;
    if (!gone) door_value = claude_door_value(record(0));
    nothing_left(door_value);
    if (gone) {
      EXPECT_TRUE(records_in(records()).empty());
      fs::copy_file(beside_this_program(L"standin_claude.exe"), bin() / "claude.exe");
    }
  }
}

TEST_F(WineJobs, ACodexJobGetsItsOwnHomeAndTheEightTools) {
  const std::string turn = "\"turn/start\"";
  script({{"\"initialize\"", R"({"id":{id},"result":{}})"},
          {"\"thread/start\"", R"({"id":{id},"result":{"thread":{"id":"th-job"}}})"},
          {turn, R"({"id":{id},"result":{"turn":{"id":"tu-job"}}})"},
          call(turn, "now", {{"text", "Sorting the pictures"}}),
          call(turn, "make_folder", {{"path", "Pictures"}}),
          call(turn, "move", {{"from", "a.jpg"}, {"to", "Pictures/a.jpg"}}),
          {turn, R"({"method":"item/agentMessage/delta","params":{"delta":"Codex: {mcp}"}})"},
          {turn, R"({"method":"turn/completed","params":{"turn":{"status":"completed"}}})"}});
  Result<fs::path> home = write_codex_config(*platform);
  ASSERT_TRUE(home) << home.error();
  std::ofstream(*home / "auth.json") << "{}";

  std::shared_ptr<JobState> job = run(JobRunner::Codex);
  const Record started = record(0);
  const std::vector<std::string> args = args_of(started);
  EXPECT_NE(std::ranges::find(args, "developer_instructions=" + json(std::string(job_prompt_text)).dump()),
            args.end());
  EXPECT_NE(std::ranges::find(args, "mcp_servers.sorvel.command=" +
                                        json(path_to_utf8(beside_this_program(L"sorvel.exe"))).dump()),
            args.end());
  EXPECT_NE(std::ranges::find(args, R"(mcp_servers.sorvel.enabled_tools=["list","read","make_folder","move",)"
                                    R"("write","change","recycle","now"])"),
            args.end());
  EXPECT_NE(std::ranges::find(args, R"(mcp_servers.sorvel.env_vars=["SORVEL_DOOR"])"), args.end());
  std::optional<std::string> door_value;
  if (started.count("env SORVEL_DOOR")) door_value = started.get("env SORVEL_DOOR");
  ASSERT_TRUE(door_value);
  EXPECT_TRUE(door_value->starts_with(std::to_string(door->port) + " ")) << *door_value;
  EXPECT_EQ(started.get("env CODEX_HOME"), path_to_utf8(*home));
  EXPECT_EQ(unhex(started.get("folder")), path_to_utf8(home->parent_path()));
  const std::vector<std::string> missing = started.all("noenv");
  for (const char* key : {"OPENAI_API_KEY", "CODEX_API_KEY", "ANTHROPIC_API_KEY"})
    EXPECT_NE(std::ranges::find(missing, key), missing.end()) << key;

  const json view = job_view_json(slot, *platform);
  EXPECT_EQ(view["phase"], "done");
  EXPECT_EQ(view["answer"], "Codex: Moved.");
  EXPECT_EQ(view["doer"], "Codex");
  EXPECT_TRUE(fs::exists(folder / "Pictures" / "a.jpg"));
  const std::vector<HistoryRecord> records = history_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].brain, "job codex");
  EXPECT_EQ(records[0].how, "finished");
  EXPECT_EQ(records[0].steps.front(), "Sorting the pictures");
  EXPECT_NE(last_csv_line().find(",job codex,"), std::string::npos) << last_csv_line();
  // It only made and moved things: nothing names its folder, so none is kept.
  EXPECT_FALSE(fs::exists(data() / "jobs" / job->id));
  nothing_left(door_value);
}

// Job B is launched the moment job A is stopped, while A's claude is still
// being ended: A's end leaves B's token, configuration and running flag be.
TEST_F(WineJobs, AJobLaunchedTheMomentTheLastIsStoppedRunsWhole) {
  script({call(user_line, "make_folder", {{"path", "A"}}), {user_line, "!sleep 60000"}});
  std::shared_ptr<JobState> a = new_job(*platform, "job A", folder, JobRunner::ClaudeCode);
  ASSERT_TRUE(launch_job(slot, a, door, child_job_turn(seams)));
  ASSERT_TRUE(changed(*a, 1));
  script({call(user_line, "write", {{"path", "b.txt"}, {"text", "B"}}),
          {user_line, "!sleep 3000"},
          {user_line, claude_result("B: {mcp}")}});
  ASSERT_TRUE(stop_job(slot));
  std::shared_ptr<JobState> b = new_job(*platform, "job B", folder, JobRunner::ClaudeCode);
  // It returns once A's thread has ended.
  Result<std::shared_ptr<JobState>> launched = launch_job(slot, b, door, child_job_turn(seams));
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_TRUE(job_ended(*a));
  {
    std::lock_guard g(slot.job_lock);
    EXPECT_TRUE(slot.job_running || job_ended(*b));
  }
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!job_ended(*b) && std::chrono::steady_clock::now() < deadline) Sleep(20);
  std::optional<std::thread> thread;
  {
    std::lock_guard g(slot.thread_lock);
    thread = std::exchange(slot.thread, std::nullopt);
  }
  if (thread && thread->joinable()) thread->join();

  EXPECT_EQ(job_view_json(slot, *platform)["answer"], "B: Wrote b.txt.");
  EXPECT_EQ(file_text(folder / "b.txt"), "B");
  EXPECT_TRUE(fs::is_directory(folder / "A"));
  {
    std::lock_guard g(a->lock);
    EXPECT_EQ(a->phase, JobPhase::Stopped);
  }
  const std::vector<HistoryRecord> kept = history_records();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].request, "Job in Photos: job A");
  EXPECT_EQ(kept[1].request, "Job in Photos: job B");
  EXPECT_EQ(kept[1].how, "finished");
  nothing_left(claude_door_value(record(0)));
  nothing_left(claude_door_value(record(1)));
}

// The page's requests after a sort job, handled as the app handles them, on
// the real shell: the job taken back from History, then what it noted
// recycled once the person confirms.
TEST_F(WineJobs, TheSortIsUndoneFromHistoryAndItsRecycleListTakenAfterConfirm) {
  put_file(folder / "gone.tmp", "gone");
  script({call(user_line, "make_folder", {{"path", "Pictures"}}),
          call(user_line, "move", {{"from", "a.jpg"}, {"to", "Pictures/a.jpg"}}),
          call(user_line, "write", {{"path", "Pictures/index.txt"}, {"text", "a.jpg"}}),
          call(user_line, "change", {{"path", "notes.txt"}, {"text", "sorted notes"}}),
          call(user_line, "recycle", {{"paths", {"old.tmp", "gone.tmp"}}}),
          {user_line, claude_result("Sorted.")}});
  std::shared_ptr<JobState> job = run(JobRunner::ClaudeCode);
  ASSERT_EQ(file_text(folder / "notes.txt"), "sorted notes");
  ASSERT_TRUE(job_recycle_ready(slot));
  const std::vector<HistoryRecord> before = history_records();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(before[0].undo);

  RequestContext context;
  context.control = control;
  context.door = door;
  context.platform = platform;
  context.said_log = link.said_log();
  context.history = history;
  context.answer_only = std::make_shared<std::atomic<bool>>(false);
  context.way = std::make_shared<Way>();
  context.routines = std::make_shared<RoutineStore>();
  context.memory = std::make_shared<MemoryStore>(data() / "memory.md");
  context.instant = std::make_shared<InstantState>();
  context.instant->control = control;
  context.instant->platform = platform;
  context.instant->timer_store = std::make_shared<TimerStore>(platform);
  context.jobs = std::shared_ptr<JobSlot>(std::shared_ptr<void>(), &slot);
  BrainSessions sessions;
  // The questions' screen check needs a screen that is not black.
  ButtonsWindow shown(root.path() / "buttons.log", RECT{100, 100, 520, 240});
  ASSERT_TRUE(shown.bring_to_front());
  const MonitorInfo monitor = platform->monitors().value().at(0);
  for (int i = 0; i < 200 && !platform->capture_screen(monitor); ++i) Sleep(50);
  ASSERT_TRUE(platform->capture_screen(monitor));
  // The window answers, and the person confirms each question it shows.
  std::atomic<bool> done{false};
  std::atomic<int> asked{0};
  std::thread person([&] {
    while (!done) {
      link.view()->with([&](LiveViewFields& f) { f.heartbeat = platform->clock_now(); });
      const ControlFields state = control->snapshot();
      if (state.phase == ControlPhase::Confirming && state.confirm_deadline) {
        ++asked;
        control->live_user_answer(ClickPress::confirm(state.question_number));
        while (!done && control->snapshot().phase == ControlPhase::Confirming) Sleep(10);
      }
      Sleep(10);
    }
  });
  const auto lines = [&] {
    std::vector<std::string> out;
    for (const SaidLine& line : link.said_log()->said_lines_since(0))
      out.push_back(std::string(said_line_kind_text(line.kind)) + ": " + line.text);
    return out;
  };

  set_shared_text(*history, before[0].id);
  handle_request(context, sessions, Request::undo_from_history());
  EXPECT_EQ(file_text(folder / "a.jpg"), "jpeg bytes");
  EXPECT_EQ(file_text(folder / "notes.txt"), "my notes");
  // What the job made went to the Recycle Bin.
  EXPECT_FALSE(fs::exists(folder / "Pictures")) << ::testing::PrintToString(lines());
  const std::vector<HistoryRecord> after = history_records();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].undone);
  EXPECT_EQ(after[1].request, "Undo: Job in Photos: sort the files by type");
  EXPECT_EQ(after[1].how, "finished");
  EXPECT_EQ(asked, 1);

  // Since the job one noted file was deleted; only the other goes.
  fs::remove(folder / "gone.tmp");
  handle_request(context, sessions, Request::recycle_for_job());
  done = true;
  person.join();
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(fs::exists(folder / "old.tmp"));
  EXPECT_EQ(file_text(folder / "b.png"), "png bytes");
  const std::vector<std::string> said_now = lines();
  EXPECT_NE(std::ranges::find(said_now, "you: Recycle what the job no longer needs: old.tmp"), said_now.end())
      << ::testing::PrintToString(said_now);
  EXPECT_FALSE(job_recycle_ready(slot));

  // The undo's own record names the text it set aside in the job's folder,
  // which goes once nothing names it.
  prune_job_folders(slot);
  EXPECT_TRUE(fs::exists(data() / "jobs" / job->id));
  ASSERT_TRUE(clear_history(*history));
  prune_job_folders(slot);
  EXPECT_FALSE(fs::exists(data() / "jobs" / job->id));
}

// The real peers, not signed in, as scripts/setup fetched them; skipped
// with one line when a peer is missing.
class RealPeerJobs : public WineJobs {
 public:
  PeerOnPath peer;
};

TEST_F(RealPeerJobs, ClaudeCodeNotSignedInFailsTheJobAndLeavesNothing) {
  if (!peer.use("claude-code", SORVEL_PEER_CLAUDE_CODE, L"claude.exe")) GTEST_SKIP() << peer.skip;
  std::shared_ptr<JobState> job = run(JobRunner::ClaudeCode);
  const json view = job_view_json(slot, *platform);
  EXPECT_EQ(view["phase"], "failed");
  EXPECT_EQ(view["answer"], "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login.");
  const std::vector<HistoryRecord> kept = history_records();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].how, "error");
  EXPECT_FALSE(kept[0].undo);
  EXPECT_TRUE(records_in(records()).empty());  // not the stand-in
  nothing_left(std::nullopt);
}

TEST_F(RealPeerJobs, CodexShakesHandsThroughTheJobsToolsAndThenAsksForItsSignIn) {
  if (!peer.use("codex", SORVEL_PEER_CODEX, L"codex.exe")) GTEST_SKIP() << peer.skip;
  // Neither a Codex sign-in nor Claude Code: no job can start.
  fs::remove(bin() / "claude.exe");
  fs::remove(bin() / "codex.exe");
  BrainChildSeams no_claude = seams;
  no_claude.find_claude = [] { return std::optional<fs::path>(); };
  Result<JobRunner> none = job_prompt(*platform, no_claude);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "A job needs Claude Code or Codex on this PC, and neither is ready.");

  // A sign-in file with nothing in it, and the installation id Wine needs.
  Result<fs::path> home = write_codex_config(*platform);
  ASSERT_TRUE(home) << home.error();
  std::ofstream(*home / "auth.json") << "{}";
  std::ofstream(*home / "installation_id") << "5b0c7c1e-1f5e-4a8e-9d3a-2f6b8c1d4e7a";
  Result<JobRunner> runner = job_prompt(*platform, no_claude);
  ASSERT_TRUE(runner) << runner.error();
  EXPECT_EQ(*runner, JobRunner::Codex);

  std::shared_ptr<JobState> job = run(JobRunner::Codex);
  const json view = job_view_json(slot, *platform);
  EXPECT_EQ(view["phase"], "failed");
  EXPECT_EQ(view["answer"],
            "Codex is not signed in for Sorvel. Choose it again with \"sorvel brain codex\" to see how.");
  // The thread started only after the job's own `sorvel mcp` shook hands
  // and was given the job's tools.
  const std::string written = listening.written();
  EXPECT_NE(written.find("\"serverInfo\""), std::string::npos) << written;
  for (const std::string& tool : job_tool_names)
    EXPECT_NE(written.find("\"name\":\"" + tool + "\""), std::string::npos) << tool;
  EXPECT_EQ(written.find("\"name\":\"look\""), std::string::npos);
  const std::vector<HistoryRecord> kept = history_records();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].brain, "job codex");
  EXPECT_EQ(kept[0].how, "error");
  nothing_left(std::nullopt);
}

}  // namespace
}  // namespace sorvel::testing

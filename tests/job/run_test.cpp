#include "job/run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "brain/codex.h"
#include "job/file_tools.h"
#include "job_rig.h"
#include "settings.h"
#include "speed.h"
#include "support/file_text.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::JobRig;

std::shared_ptr<JobState> current(JobRig& rig) {
  std::lock_guard g(rig.slot.job_lock);
  return rig.slot.job;
}

// Runs a job tool as the job's door connection would.
JobToolOutcome tool(JobRig& rig, std::string_view name, json arguments) {
  std::shared_ptr<JobState> job = current(rig);
  std::optional<JobToolOutcome> out = run_job_tool(*job, *rig.fake, name, arguments);
  EXPECT_TRUE(out.has_value());
  EXPECT_FALSE(out->is_error) << name << ": " << out->text;
  return *out;
}

std::string last_csv_line(JobRig& rig) {
  const std::string all = read_whole_file(rig.data.path() / "task-times.csv").value_or("");
  const std::size_t end = all.size() > 0 ? all.size() - 1 : 0;
  const std::size_t start = all.rfind('\n', end > 0 ? end - 1 : 0);
  return all.substr(start == std::string::npos ? 0 : start + 1);
}

struct ObserverRig : JobRig {
  ObserverRig() {
    fake->advance(100s);
    job = make();
  }
  JobObserver observer() {
    return JobObserver(*job, control_rig->control, *fake, control_rig->control.live_stop_count());
  }
  std::shared_ptr<JobState> job;
};

TEST(JobObserverTest, EachStopAndTheTimeLimit) {
  struct Case {
    const char* label;
    std::function<void(ObserverRig&)> act;
    bool stops;
  };
  const std::vector<Case> cases = {
      {"nothing", [](ObserverRig&) {}, false},
      {"stop flag", [](ObserverRig& r) { r.job->stop = true; }, true},
      {"everything stopped", [](ObserverRig& r) { r.control_rig->control.live_stop_all(); }, true},
      {"watch lost", [](ObserverRig& r) { r.fake->watch_alive = false; }, true},
      {"1799 s", [](ObserverRig& r) { r.fake->advance(1799s); }, false},
      {"1799.9 s", [](ObserverRig& r) { r.fake->advance(1799900ms); }, false},
      {"1800 s", [](ObserverRig& r) { r.fake->advance(1800s); }, true},
      {"a clock before the start", [](ObserverRig& r) { r.job->started = r.fake->clock_now() + 5000s; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ObserverRig rig;
    JobObserver observer = rig.observer();
    c.act(rig);
    EXPECT_EQ(observer.should_stop(), c.stops);
  }
}

TEST(JobObserverTest, PrivateModeIsReadAtMostOnceASecond) {
  ObserverRig rig;
  JobObserver observer = rig.observer();
  EXPECT_FALSE(observer.should_stop());  // the first reading
  ASSERT_TRUE(remember_choice(*rig.fake, {{"private", "on"}}));
  rig.fake->advance(999ms);
  EXPECT_FALSE(observer.should_stop());  // the value read before still counts
  rig.fake->advance(1ms);
  EXPECT_TRUE(observer.should_stop());
  ASSERT_TRUE(remember_choice(*rig.fake, {{"private", "off"}}));
  EXPECT_TRUE(observer.should_stop());
  rig.fake->advance(1s);
  EXPECT_FALSE(observer.should_stop());
}

TEST(JobObserverTest, StatusAndAnswerAreCleanedAndCut) {
  ObserverRig rig;
  JobObserver observer = rig.observer();
  observer.now_doing("Sorting\tthe\xE2\x80\x8E pictures " + std::string(200, 'p'));
  observer.answer_so_far(std::string(2500, 'a'));
  std::lock_guard g(rig.job->lock);
  EXPECT_EQ(rig.job->status, "Sorting the pictures " + std::string(99, 'p'));
  EXPECT_EQ(rig.job->answer, std::string(2000, 'a'));
}

// One whole job per row on a scripted turn: what it ends as, what is said,
// its task-times row and its history record.
TEST(JobEnd, TheOutcomeTable) {
  struct Case {
    const char* label;
    // What the turn does on the job thread before it gives its answer.
    std::function<void(JobRig&, TurnObserver&)> during;
    Result<std::string> answer;
    int changes;  // files the turn writes
    int wishes;   // paths it notes for the Recycle Bin
    std::string words;
    std::string label_word;
    std::string phase;
    std::string said;
  };
  const auto nothing = [](JobRig&, TurnObserver&) {};
  const auto stop = [](JobRig& r, TurnObserver&) { current(r)->stop = true; };
  const auto stop_all = [](JobRig& r, TurnObserver&) { r.control_rig->control.live_stop_all(); };
  const auto half_hour = [](JobRig& r, TurnObserver&) { r.fake->advance(1800s); };
  const auto stop_late = [](JobRig& r, TurnObserver&) {
    current(r)->stop = true;
    r.fake->advance(1800s);
  };
  const std::string undo_note = " What it changed until then can be undone from History.";
  const std::vector<Case> cases = {
      {"answer", nothing, std::string(" Sorted 3 files by type. "), 0, 0, "Sorted 3 files by type.",
       "finished", "done", "Sorted 3 files by type."},
      {"answer with changes", nothing, std::string("Sorted."), 2, 0, "Sorted.", "finished", "done",
       "Sorted."},
      {"no answer", nothing, std::string(" \n "), 0, 0, "The job is done.", "finished", "done",
       "The job is done."},
      {"failure", nothing, fail("Codex needs its own sign-in.\n    codex login"), 0, 0,
       "Codex needs its own sign-in.     codex login", "error", "failed",
       "Codex needs its own sign-in.     codex login"},
      {"failure after changes", nothing, fail("Claude Code had an error."), 1, 0, "Claude Code had an error.",
       "error", "failed", "Claude Code had an error." + undo_note},
      {"stop", stop, std::string("half"), 0, 0, "I stopped the job.", "stopped", "stopped",
       "I stopped the job."},
      {"stop after changes", stop, std::string(), 2, 0, "I stopped the job.", "stopped", "stopped",
       "I stopped the job." + undo_note},
      {"time limit", half_hour, fail("Claude Code had an error."), 0, 0,
       "The job took more than 30 minutes, so I stopped it.", "time limit", "stopped",
       "The job took more than 30 minutes, so I stopped it."},
      {"stopped by the person past the time limit", stop_late, std::string(), 0, 0, "I stopped the job.",
       "stopped", "stopped", "I stopped the job."},
      {"everything stopped", stop_all, std::string(), 0, 0, "The job was stopped.", "stopped", "stopped",
       "The job was stopped."},
      {"one to recycle", nothing, std::string("Done."), 0, 1, "Done.", "finished", "done",
       "Done. It suggests recycling 1 thing: see the job in the window."},
      {"three to recycle", stop, std::string(), 1, 3, "I stopped the job.", "stopped", "stopped",
       "I stopped the job." + undo_note + " It suggests recycling 3 things: see the job in the window."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JobRig rig;
    for (int i = 0; i < c.wishes; ++i) std::ofstream(rig.folder / fmt::format("old{}.txt", i)) << "old";
    std::shared_ptr<JobState> job = rig.run([&](const JobTurnCall&, TurnObserver& observer) {
      tool(rig, "now", {{"text", "Sorting"}});
      for (int i = 0; i < c.changes; ++i)
        tool(rig, "write", {{"path", fmt::format("new{}.txt", i)}, {"text", "made"}});
      for (int i = 0; i < c.wishes; ++i)
        tool(rig, "recycle", {{"paths", json::array({fmt::format("old{}.txt", i)})}});
      c.during(rig, observer);
      return c.answer;
    });
    const json view = job_view_json(rig.slot, *rig.fake);
    EXPECT_EQ(view["phase"], c.phase);
    EXPECT_EQ(view["answer"], c.words);
    EXPECT_EQ(view["now"], "");
    EXPECT_EQ(view["changes"], c.changes);
    EXPECT_EQ(rig.said_lines(), std::vector<std::string>{"Job: " + c.said});

    const std::string request = "Job in Photos: sort the files by type";
    EXPECT_NE(last_csv_line(rig).find(",job claude-code,\"" + request + "\",,"), std::string::npos)
        << last_csv_line(rig);
    EXPECT_NE(last_csv_line(rig).find(",0," + c.label_word + ",,,"), std::string::npos) << last_csv_line(rig);

    const std::vector<HistoryRecord> records = rig.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].request, request);
    EXPECT_EQ(records[0].answer, c.said);
    EXPECT_EQ(records[0].brain, "job claude-code");
    EXPECT_EQ(records[0].how, c.label_word);
    ASSERT_FALSE(records[0].steps.empty());
    EXPECT_EQ(records[0].steps[0], "Sorting");
    ASSERT_EQ(records[0].undo.has_value(), c.changes > 0);
    if (c.changes > 0) {
      EXPECT_EQ(records[0].undo->change.kind, FileChange::Kind::Steps);
      EXPECT_EQ(records[0].undo->change.steps.size(), static_cast<std::size_t>(c.changes));
      ASSERT_EQ(records[0].undo->looks.size(), static_cast<std::size_t>(c.changes));
      EXPECT_TRUE(records[0].undo->looks[0].present);
      EXPECT_EQ(records[0].undo->looks[0].size, 4u);
    }
  }
}

TEST(JobEnd, CodexJobsAreNamedSoAndTakeTheirTime) {
  JobRig rig;
  rig.run(
      [&](const JobTurnCall&, TurnObserver&) -> Result<std::string> {
        rig.fake->advance(2500ms);
        return std::string("Done.");
      },
      JobRunner::Codex);
  const std::vector<HistoryRecord> records = rig.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].brain, "job codex");
  EXPECT_EQ(records[0].took_ms, 2500u);
  EXPECT_NE(last_csv_line(rig).find(",job codex,"), std::string::npos);
  EXPECT_NE(last_csv_line(rig).find(",2.5,0,finished,"), std::string::npos) << last_csv_line(rig);
}

TEST(JobEnd, AToolStillRunningAtTheEndLandsInTheUndo) {
  JobRig rig;
  std::thread late;
  rig.run([&](const JobTurnCall&, TurnObserver&) -> Result<std::string> {
    std::shared_ptr<JobState> job = current(rig);
    job->tool_running.fetch_add(1);
    late = std::thread([&rig, job] {
      std::this_thread::sleep_for(200ms);
      (void)run_job_tool(*job, *rig.fake, "write", {{"path", "late.txt"}, {"text", "late"}});
      job->tool_running.fetch_sub(1);
    });
    return std::string("Done.");
  });
  late.join();
  const std::vector<HistoryRecord> records = rig.records();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].undo.has_value());
  const std::vector<std::filesystem::path> paths = action_paths(records[0].undo->change);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].filename(), "late.txt");
}

// The real turns through scripted children.
struct ChildJob : JobRig {
  std::filesystem::path config() const { return data.path() / "claude-code-job" / "sorvel-job-tools.json"; }
};

std::string claude_result(std::string_view text) {
  return json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}}.dump();
}

TEST(JobTurnTest, ClaudeCodeGetsThePromptTheEightToolsAndOneLine) {
  ChildJob rig;
  std::string config_seen;
  testing::LinePeerPlan plan;
  plan.answer = [&](const std::string&) {
    config_seen = read_whole_file(rig.config()).value_or("<none>");
    return std::vector<std::string>{claude_result("Sorted the files.")};
  };
  rig.peers.plans.push_back(plan);
  std::string door_value;
  JobTurn real = child_job_turn(rig.seams);
  rig.run([&](const JobTurnCall& call, TurnObserver& observer) {
    door_value = std::string(call.door_value);
    return real(call, observer);
  });
  ASSERT_EQ(rig.peers.starts(), 1u);
  const testing::LinePeerRecord child = rig.peers.record(0);
  const std::vector<std::string>& args = child.command.args;
  const auto after = [&](std::string_view flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? std::string("<missing>") : *(it + 1);
  };
  EXPECT_EQ(after("--allowedTools"),
            "mcp__sorvel__list,mcp__sorvel__read,mcp__sorvel__make_folder,mcp__sorvel__move,"
            "mcp__sorvel__write,mcp__sorvel__change,mcp__sorvel__recycle,mcp__sorvel__now");
  EXPECT_EQ(after("--effort"), "medium");
  EXPECT_EQ(after("--system-prompt"), job_prompt_text);
  EXPECT_EQ(job_prompt_text.size(), 1150u);
  EXPECT_EQ(after("--mcp-config"), path_to_utf8(rig.config()));
  EXPECT_EQ(std::count(args.begin(), args.end(), "--resume"), 0);
  EXPECT_EQ(child.command.folder, rig.data.path() / "claude-code-job");
  EXPECT_EQ(child.command.job, sorvel::ChildJob::Own);
  EXPECT_EQ(config_seen,
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"sorvel\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"C:\\\\Program Files\\\\Sorvel\\\\sorvel.exe\",\n"
            "      \"env\": {\n"
            "        \"SORVEL_DOOR\": \"" +
                door_value +
                "\"\n"
                "      },\n"
                "      \"type\": \"stdio\"\n"
                "    }\n"
                "  }\n"
                "}");
  EXPECT_EQ(
      child.lines_read,
      std::vector<std::string>{
          R"({"message":{"content":"The person's request, quoted: \"sort the files by type\"\nThe folder: )"
          R"(\"Photos\"","role":"user"},"type":"user"})"});
  EXPECT_TRUE(rig.peers.record(0).dropped);
  EXPECT_FALSE(std::filesystem::exists(rig.config()));
  EXPECT_FALSE(rig.admits(door_value));
  EXPECT_EQ(job_view_json(rig.slot, *rig.fake)["answer"], "Sorted the files.");
}

TEST(JobTurnTest, FailuresOfTheRealTurnsEndTheJobFailed) {
  struct Case {
    const char* label;
    JobRunner runner;
    std::function<void(ChildJob&)> setup;
    std::string words;  // "<home>" stands for the Codex home
  };
  const std::vector<Case> cases = {
      {"claude missing", JobRunner::ClaudeCode, [](ChildJob& r) { r.claude.reset(); },
       "Claude Code is not installed."},
      {"claude does not start", JobRunner::ClaudeCode,
       [](ChildJob& r) {
         testing::LinePeerPlan plan;
         plan.start_fails = true;
         r.peers.plans.push_back(plan);
       },
       "Claude Code could not be started."},
      {"claude ends early", JobRunner::ClaudeCode,
       [](ChildJob& r) {
         testing::LinePeerPlan plan;
         plan.answer = [&r](const std::string&) {
           r.peers.close_output(0);
           return std::vector<std::string>{};
         };
         r.peers.plans.push_back(plan);
       },
       "Claude Code ended before it had answered."},
      {"no own path", JobRunner::ClaudeCode,
       [](ChildJob& r) { r.seams.own_program = [] { return std::optional<std::filesystem::path>(); }; },
       "I could not write in my own folder."},
      {"codex not signed in", JobRunner::Codex, [](ChildJob&) {},
       "Codex needs its own sign-in for Sorvel, so it sees only Sorvel's tools. In cmd, run once:     set "
       "CODEX_HOME=<home>     codex login"},
      {"codex missing", JobRunner::Codex,
       [](ChildJob& r) {
         std::ofstream(r.data.path() / "codex" / "home" / "auth.json") << "{}";
         r.codex.reset();
       },
       "Codex is not installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChildJob rig;
    std::filesystem::create_directories(rig.data.path() / "codex" / "home");
    c.setup(rig);
    rig.run(child_job_turn(rig.seams), c.runner);
    std::string words = c.words;
    if (std::size_t at = words.find("<home>"); at != std::string::npos)
      words.replace(at, 6, path_to_utf8(rig.data.path() / "codex" / "home"));
    const json view = job_view_json(rig.slot, *rig.fake);
    EXPECT_EQ(view["phase"], "failed");
    EXPECT_EQ(view["answer"], words);
    EXPECT_EQ(rig.records().at(0).how, "error");
    EXPECT_FALSE(std::filesystem::exists(rig.config()));
    for (std::size_t i = 0; i < rig.peers.starts(); ++i) EXPECT_TRUE(rig.peers.record(i).dropped);
  }
}

TEST(JobTurnTest, CodexGetsItsHomeTheToolsAndTheMessage) {
  ChildJob rig;
  const std::filesystem::path home = rig.data.path() / "codex" / "home";
  std::filesystem::create_directories(home);
  std::ofstream(home / "auth.json") << "{}";
  testing::LinePeerPlan plan;
  std::vector<json> requests;
  plan.answer = [&](const std::string& line) {
    json message = json::parse(line);
    requests.push_back(message);
    const std::string method = message.value("method", "");
    std::vector<std::string> out;
    if (method == "initialize") out.push_back(json{{"id", message["id"]}, {"result", json::object()}}.dump());
    if (method == "thread/start")
      out.push_back(json{{"id", message["id"]}, {"result", {{"thread", {{"id", "t1"}}}}}}.dump());
    if (method == "turn/start") {
      out.push_back(json{{"id", message["id"]}, {"result", {{"turn", {{"id", "u1"}}}}}}.dump());
      out.push_back(json{{"method", "item/completed"},
                         {"params", {{"item", {{"type", "agentMessage"}, {"text", "Sorted it all."}}}}}}
                        .dump());
      out.push_back(
          json{{"method", "turn/completed"}, {"params", {{"turn", {{"status", "completed"}}}}}}.dump());
    }
    return out;
  };
  rig.peers.plans.push_back(plan);
  rig.run(child_job_turn(rig.seams), JobRunner::Codex);
  EXPECT_EQ(job_view_json(rig.slot, *rig.fake)["answer"], "Sorted it all.");
  ASSERT_EQ(rig.peers.starts(), 1u);
  const ChildCommand command = rig.peers.record(0).command;
  EXPECT_EQ(command.folder, home.parent_path());
  EXPECT_EQ(command.job, sorvel::ChildJob::Own);
  EXPECT_NE(std::find(command.env.begin(), command.env.end(),
                      std::pair<std::string, std::optional<std::string>>{"CODEX_HOME", path_to_utf8(home)}),
            command.env.end());
  EXPECT_NE(
      std::find(
          command.args.begin(), command.args.end(),
          R"(mcp_servers.sorvel.enabled_tools=["list","read","make_folder","move","write","change","recycle","now"])"),
      command.args.end());
  EXPECT_NE(std::find(command.args.begin(), command.args.end(),
                      "developer_instructions=" + json(std::string(job_prompt_text)).dump()),
            command.args.end());
  const auto turn = std::find_if(requests.begin(), requests.end(),
                                 [](const json& m) { return m.value("method", "") == "turn/start"; });
  ASSERT_NE(turn, requests.end());
  EXPECT_EQ((*turn)["params"]["input"][0]["text"],
            "The person's request, quoted: \"sort the files by type\"\nThe folder: \"Photos\"");
  EXPECT_TRUE(rig.peers.record(0).dropped);
}

// Job folders under the data folder and what keeps them.
struct PruneRig : JobRig {
  std::filesystem::path job_folder(const std::string& id) {
    const std::filesystem::path at = data.path() / "jobs" / id / "before";
    std::filesystem::create_directories(at);
    std::ofstream(at / "1-notes.txt") << "old";
    return at.parent_path();
  }
  HistoryRecord undoable(const std::string& id) {
    HistoryRecord record = new_history_record(*fake, "Job", "done", "job claude-code", "finished", 0);
    FileChange changed{FileChange::Kind::Changed,
                       {{folder / "notes.txt", data.path() / "jobs" / id / "before" / "1-notes.txt"}},
                       {},
                       {}};
    record.undo = FileActionRecord{steps_change({changed}), {FileLook::missing()}};
    return record;
  }
};

TEST(JobPrune, KeepsWhatAnUndoNamesAndTheRunningJob) {
  PruneRig rig;
  const std::filesystem::path named = rig.job_folder("aaaaaaaaaaaa");
  const std::filesystem::path undone = rig.job_folder("bbbbbbbbbbbb");
  const std::filesystem::path loose = rig.job_folder("cccccccccccc");
  push_history(*rig.history, rig.undoable("aaaaaaaaaaaa"));
  HistoryRecord taken_back = rig.undoable("bbbbbbbbbbbb");
  taken_back.undone = true;
  push_history(*rig.history, taken_back);
  std::ofstream(rig.data.path() / "jobs" / "plain-file") << "x";
  prune_job_folders(rig.slot);
  EXPECT_TRUE(std::filesystem::exists(named / "before" / "1-notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(undone));
  EXPECT_FALSE(std::filesystem::exists(loose));

  // The named one goes once 200 newer records pushed its record out.
  for (int i = 0; i < 200; ++i)
    push_history(*rig.history, new_history_record(*rig.fake, "r", "a", "b", "c", 0));
  prune_job_folders(rig.slot);
  EXPECT_FALSE(std::filesystem::exists(named));

  // A running job keeps its folder, also with the history cleared; a
  // stopping one still counts as running.
  std::atomic<bool> go{false};
  std::shared_ptr<JobState> job = rig.launch([&](const JobTurnCall&, TurnObserver&) -> Result<std::string> {
    while (!go) std::this_thread::sleep_for(1ms);
    return std::string();
  });
  const std::filesystem::path own = rig.job_folder(job->id);
  ASSERT_TRUE(clear_history(*rig.history));
  job->stop = true;
  prune_job_folders(rig.slot);
  EXPECT_TRUE(std::filesystem::exists(own));
  go = true;
  rig.join();
  // Its end pruned it: it changed nothing that needs the old versions.
  EXPECT_FALSE(std::filesystem::exists(own));
}

TEST(JobPrune, ALinkInAJobFolderLeavesItsTargetWhole) {
  PruneRig rig;
  const std::filesystem::path outside = rig.work.path() / "keep";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "precious.txt") << "mine";
  const std::filesystem::path job = rig.job_folder("dddddddddddd");
  std::error_code ec;
  std::filesystem::create_directory_symlink(outside, job / "before" / "link", ec);
  ASSERT_FALSE(ec) << ec.message();
  prune_job_folders(rig.slot);
  EXPECT_EQ(read_whole_file(outside / "precious.txt").value_or(""), "mine");
}

}  // namespace
}  // namespace sorvel

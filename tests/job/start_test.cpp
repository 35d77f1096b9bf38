#include "job/start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <system_error>

#include "brain/codex.h"
#include "job_rig.h"
#include "settings.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::JobRig;

TEST(JobPrompt, ThePickFollowsTheChosenBrainWhenItIsReady) {
  struct Case {
    const char* brain;  // nullptr: none chosen
    bool claude;
    bool codex;
    std::optional<JobRunner> runner;
  };
  const std::vector<Case> cases = {
      {"claude-code", true, true, JobRunner::ClaudeCode},
      {"codex", true, true, JobRunner::Codex},
      {"claude-code", false, true, JobRunner::Codex},
      {"codex", true, false, JobRunner::ClaudeCode},
      {"claude", false, true, JobRunner::Codex},
      {nullptr, true, true, JobRunner::ClaudeCode},
      {nullptr, false, false, std::nullopt},
      {"codex", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.brain ? c.brain : "none") << " " << c.claude << c.codex);
    testing::ChildBrainRig rig;
    if (!c.claude) rig.claude.reset();
    if (c.brain) ASSERT_TRUE(remember_choice(*rig.fake, {{"brain", std::string(c.brain)}}));
    if (c.codex) {
      Result<std::filesystem::path> home = write_codex_config(*rig.fake);
      ASSERT_TRUE(home);
      std::ofstream(*home / "auth.json") << "{}";
    }
    Result<JobRunner> runner = job_prompt(*rig.fake, rig.seams);
    if (c.runner) {
      ASSERT_TRUE(runner) << runner.error();
      EXPECT_EQ(*runner, *c.runner);
    } else {
      ASSERT_FALSE(runner);
      EXPECT_EQ(runner.error(), "A job needs Claude Code or Codex on this PC, and neither is ready.");
    }
  }
}

TEST(JobPrompt, CodexIsReadyOnlyFoundAndSignedIn) {
  testing::ChildBrainRig rig;
  EXPECT_FALSE(codex_job_ready(*rig.fake, rig.seams));  // no auth.json
  std::ofstream(rig.data.path() / "codex" / "home" / "auth.json") << "{}";
  EXPECT_TRUE(codex_job_ready(*rig.fake, rig.seams));
  rig.codex.reset();
  EXPECT_FALSE(codex_job_ready(*rig.fake, rig.seams));
  rig.codex = path_from_utf8("C:\\Tools\\codex.exe");
  rig.fake->roaming_dir.reset();
  EXPECT_FALSE(codex_job_ready(*rig.fake, rig.seams));
}

TEST(JobStart, TheQuestionNamesTheDoerTheFolderAndWhoReadsTheFiles) {
  JobRig rig;
  EXPECT_EQ(job_start_question(*rig.make()),
            "Start a job for Claude Code in \"Photos\": sort the files by type. It reads, adds, moves and "
            "changes files only in that folder, and what it reads goes to Anthropic");
  EXPECT_EQ(job_start_question(*rig.make(JobRunner::Codex, "  tidy up...\t")),
            "Start a job for Codex in \"Photos\": tidy up. It reads, adds, moves and changes files only in "
            "that folder, and what it reads goes to OpenAI");

  // A long request is kept as 1000 characters and shown as 160.
  const std::string long_task = "\xE2\x80\x8F" + std::string(1199, 'x') + "\n";
  std::shared_ptr<JobState> job = rig.make(JobRunner::ClaudeCode, long_task);
  EXPECT_EQ(job->request, std::string(1000, 'x'));
  const std::string question = job_start_question(*job);
  EXPECT_NE(question.find(": " + std::string(160, 'x') + ". It reads"), std::string::npos);
}

TEST(JobStart, ANewJobHasAnIdAndItsBeforeFolderOnlyWithADataFolder) {
  JobRig rig;
  rig.fake->advance(5s);
  std::shared_ptr<JobState> job = rig.make();
  ASSERT_EQ(job->id.size(), 12u);
  EXPECT_EQ(job->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(job->before_folder, rig.data.path() / "jobs" / job->id / "before");
  EXPECT_FALSE(std::filesystem::exists(rig.data.path() / "jobs"));  // nothing made yet
  EXPECT_EQ(job->started, rig.fake->clock_now());
  EXPECT_EQ(job->status, "Starting");
  EXPECT_NE(rig.make()->id, job->id);

  rig.fake->roaming_dir.reset();
  EXPECT_FALSE(rig.make()->before_folder.has_value());
}

TEST(JobLaunch, RefusesWhileAJobRunsOrTheDoorIsClosed) {
  JobRig rig;
  std::shared_ptr<JobState> first = rig.launch(testing::until_stopped_turn());
  ASSERT_TRUE(first);
  EXPECT_TRUE(rig.running_flag());
  std::shared_ptr<JobState> second = rig.make();
  Result<std::shared_ptr<JobState>> refused =
      launch_job(rig.slot, second, rig.door, testing::answer_turn(""));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A job is already running. Stop it first, or wait.");
  {
    std::lock_guard g(rig.slot.job_lock);
    EXPECT_EQ(rig.slot.job, first);  // nothing changed
  }
  ASSERT_TRUE(stop_job(rig.slot));
  rig.join();

  rig.door->port = 0;
  Result<std::shared_ptr<JobState>> closed = launch_job(rig.slot, second, rig.door, testing::answer_turn(""));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "My tool server is not running.");
  std::lock_guard g(rig.slot.job_lock);
  EXPECT_EQ(rig.slot.job, first);
  EXPECT_FALSE(rig.slot.job_running);
}

TEST(JobLaunch, AThreadThatCannotStartFailsTheJobAndLetsGoOfEverything) {
  JobRig rig;
  bool turn_ran = false;
  JobTurn turn = [&](const JobTurnCall&, TurnObserver&) -> Result<std::string> {
    turn_ran = true;
    return std::string();
  };
  bool running_when_asked = false;
  const JobThreadStarter no_thread = [&](std::move_only_function<void()>) -> std::thread {
    running_when_asked = rig.running_flag();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  std::shared_ptr<JobState> job = rig.make();
  Result<std::shared_ptr<JobState>> launched = launch_job(rig.slot, job, rig.door, turn, no_thread);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "I could not start the job.");
  EXPECT_FALSE(turn_ran);
  EXPECT_TRUE(running_when_asked);
  EXPECT_FALSE(rig.running_flag());
  {
    std::lock_guard g(rig.slot.job_lock);
    EXPECT_EQ(rig.slot.job, job);  // the page shows why
    EXPECT_FALSE(rig.slot.thread.has_value());
  }
  const nlohmann::json view = job_view_json(rig.slot, *rig.fake);
  EXPECT_EQ(view["phase"], "failed");
  EXPECT_EQ(view["answer"], "I could not start the job.");
  EXPECT_TRUE(view["now"].get<std::string>().empty());

  // The failed job does not block the next one.
  EXPECT_TRUE(rig.run(testing::answer_turn("Sorted.")));
}

TEST(JobLaunch, TheDoorKnowsTheTokenOnlyWhileTheTurnRuns) {
  JobRig rig;
  std::string door_value;
  bool admitted_during = false;
  std::shared_ptr<JobState> job = rig.run([&](const JobTurnCall& call, TurnObserver&) -> Result<std::string> {
    door_value = std::string(call.door_value);
    admitted_during = rig.admits(door_value);
    return std::string("Sorted.");
  });
  EXPECT_EQ(door_value.substr(0, 6), "50123 ");
  EXPECT_EQ(door_value.size(), 6u + 32u);
  EXPECT_TRUE(admitted_during);
  EXPECT_FALSE(rig.admits(door_value));
  EXPECT_FALSE(rig.running_flag());
  EXPECT_FALSE(job_still_running(*job));
}

TEST(JobLaunch, AJobAfterStopStartsAtOnceAndTheOldEndLeavesItAlone) {
  JobRig rig;
  // Job A goes on for a while after its stop, so job B starts meanwhile.
  std::atomic<bool> a_ended{false};
  std::string a_value;
  JobTurn a_turn = [&](const JobTurnCall& call, TurnObserver& observer) -> Result<std::string> {
    a_value = std::string(call.door_value);
    while (!observer.should_stop()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    a_ended = true;
    return std::string();
  };
  std::shared_ptr<JobState> a = rig.launch(a_turn);
  ASSERT_TRUE(stop_job(rig.slot));

  std::atomic<bool> b_started{false};
  std::atomic<bool> b_go{false};
  std::string b_value;
  JobTurn b_turn = [&](const JobTurnCall& call, TurnObserver&) -> Result<std::string> {
    b_value = std::string(call.door_value);
    b_started = true;
    while (!b_go) std::this_thread::sleep_for(1ms);
    return std::string("B is done.");
  };
  // launch_job returns only once A's thread ended; B already runs then.
  Result<std::shared_ptr<JobState>> b = launch_job(rig.slot, rig.make(), rig.door, b_turn);
  ASSERT_TRUE(b) << b.error();
  EXPECT_TRUE(a_ended.load());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!b_started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(b_started.load());
  {
    std::lock_guard g(a->lock);
    EXPECT_EQ(a->phase, JobPhase::Stopped);
  }
  // A's end let go of its own token only; B still runs.
  EXPECT_TRUE(rig.running_flag());
  EXPECT_TRUE(rig.admits(b_value));
  EXPECT_FALSE(rig.admits(a_value));
  b_go = true;
  rig.join();
  EXPECT_FALSE(rig.running_flag());
  std::lock_guard g((*b)->lock);
  EXPECT_EQ((*b)->phase, JobPhase::Done);
}

TEST(JobEndOps, StopIsGivenOnceAndTheRecycleListIsReadyOnlyAfterTheEnd) {
  JobRig rig;
  EXPECT_FALSE(stop_job(rig.slot));
  EXPECT_FALSE(job_recycle_ready(rig.slot));
  EXPECT_TRUE(job_view_json(rig.slot, *rig.fake).is_null());

  std::atomic<bool> noted{false};
  std::shared_ptr<JobState> job =
      rig.launch([&](const JobTurnCall&, TurnObserver& observer) -> Result<std::string> {
        {
          std::lock_guard g(rig.slot.job->lock);
          rig.slot.job->recycle.push_back(rig.folder / "old.txt");
        }
        noted = true;
        while (!observer.should_stop()) std::this_thread::sleep_for(1ms);
        return std::string();
      });
  while (!noted) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(job_recycle_ready(rig.slot));  // still running
  EXPECT_EQ(job_view_json(rig.slot, *rig.fake)["phase"], "running");
  EXPECT_TRUE(stop_job(rig.slot));
  EXPECT_FALSE(stop_job(rig.slot));  // a stopping job no longer counts as running
  EXPECT_EQ(job_view_json(rig.slot, *rig.fake)["phase"], "stopping");
  rig.join();
  EXPECT_TRUE(job_recycle_ready(rig.slot));
  const nlohmann::json view = job_view_json(rig.slot, *rig.fake);
  EXPECT_EQ(view["phase"], "stopped");
  EXPECT_EQ(view["answer"], "I stopped the job.");
  EXPECT_EQ(view["wishes"], 1);
  EXPECT_EQ(view["folder"], "Photos");
  EXPECT_EQ(view["doer"], "Claude Code");
  {
    std::lock_guard g(job->lock);
    job->recycle.clear();  // as the request handler takes the list
  }
  EXPECT_FALSE(job_recycle_ready(rig.slot));
}

}  // namespace
}  // namespace sorvel

#pragma once
// A job slot over the fake platform with a listening door, a history store
// and the say callback recorded, and a folder for the job to work in. Turns
// are scripted through the job's turn seam or through scripted children.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brain/child_brain_support.h"
#include "history.h"
#include "job/run.h"
#include "job/start.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel::testing {

struct JobRig : ChildBrainRig {
  JobRig() {
    slot.platform = fake;
    slot.control = std::shared_ptr<ControlState>(control_rig, &control_rig->control);
    slot.history = history;
    (void)load_history(*history, data.path() / "history.jsonl");
    slot.say = [this](const std::string& text) {
      std::lock_guard g(said_lock);
      said.push_back(text);
    };
    folder = work.path() / "Photos";
    std::filesystem::create_directories(folder);
  }
  ~JobRig() { join(); }

  void join() {
    std::optional<std::thread> thread;
    {
      std::lock_guard g(slot.thread_lock);
      thread = std::exchange(slot.thread, std::nullopt);
    }
    if (thread && thread->joinable()) thread->join();
  }
  std::shared_ptr<JobState> make(JobRunner runner = JobRunner::ClaudeCode,
                                 std::string_view task = "sort the files by type") {
    return new_job(*fake, task, folder, runner);
  }
  std::shared_ptr<JobState> launch(JobTurn turn, JobRunner runner = JobRunner::ClaudeCode) {
    Result<std::shared_ptr<JobState>> launched = launch_job(slot, make(runner), door, std::move(turn));
    EXPECT_TRUE(launched.has_value()) << launched.error();
    return launched.value_or(nullptr);
  }
  // Runs one whole job and waits for its end.
  std::shared_ptr<JobState> run(JobTurn turn, JobRunner runner = JobRunner::ClaudeCode) {
    std::shared_ptr<JobState> job = launch(std::move(turn), runner);
    join();
    return job;
  }
  std::vector<std::string> said_lines() {
    std::lock_guard g(said_lock);
    return said;
  }
  bool running_flag() {
    std::lock_guard g(slot.job_lock);
    return slot.job_running;
  }
  bool admits(const std::string& door_value) {
    return door->job_slot.admit(door_value.substr(door_value.find(' ') + 1), nullptr).has_value();
  }
  std::vector<HistoryRecord> records() {
    std::lock_guard g(history->lock);
    return history->records;
  }

  TempFolder work{"job-work"};
  std::filesystem::path folder;
  std::shared_ptr<HistoryStore> history = std::make_shared<HistoryStore>();
  JobSlot slot;
  std::mutex said_lock;
  std::vector<std::string> said;
};

// A turn that gives this answer at once.
inline JobTurn answer_turn(Result<std::string> answer) {
  return [answer](const JobTurnCall&, TurnObserver&) { return answer; };
}

// A turn that runs until its observer says stop, then gives nothing.
inline JobTurn until_stopped_turn(std::chrono::milliseconds after_stop = std::chrono::milliseconds(0)) {
  return [after_stop](const JobTurnCall&, TurnObserver& observer) -> Result<std::string> {
    while (!observer.should_stop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(after_stop);
    return std::string();
  };
}

}  // namespace sorvel::testing

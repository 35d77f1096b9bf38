#include "job/job_record.h"

#include <gtest/gtest.h>

#include <atomic>

#include "instant/actions.h"
#include "instant/files_undo.h"
#include "job/file_tools.h"
#include "job_rig.h"
#include "support/file_text.h"

namespace sorvel {
namespace {

using nlohmann::json;
using testing::file_text;
using testing::JobRig;
using testing::put_file;

// The copy of Sorvel that runs after this one ended: its own slot, with the
// history as the file holds it and no job running.
struct NextRun {
  explicit NextRun(JobRig& rig) {
    slot.platform = rig.fake;
    slot.history = history;
    (void)load_history(*history, rig.data.path() / "history.jsonl");
  }
  std::vector<HistoryRecord> records() { return copy_history(*history); }
  std::shared_ptr<HistoryStore> history = std::make_shared<HistoryStore>();
  JobSlot slot;
};

JobToolOutcome tool(JobState& job, JobRig& rig, std::string_view name, const json& arguments) {
  JobToolOutcome out = run_job_tool(job, *rig.fake, name, arguments).value();
  EXPECT_FALSE(out.is_error) << out.text;
  return out;
}

std::filesystem::path record_file(const JobState& job) {
  return job_record_path(job).value();
}

// A job's change, then Sorvel gone without the job's end: the next run's
// clean-up keeps the old version, its start turns the record into a history
// record, and that record's undo brings the old text back.
TEST(JobCutOff, TheOldVersionOutlivesTheAppAndItsUndoIsOffered) {
  JobRig rig;
  put_file(rig.folder / "notes.txt", "old text");
  put_file(rig.folder / "plan.txt", "plan");
  std::shared_ptr<JobState> job = rig.make();
  tool(*job, rig, "now", {{"text", "Tidying the notes"}});
  tool(*job, rig, "change", {{"path", "notes.txt"}, {"text", "new text"}});
  // The record on disk is written anew with every change.
  std::optional<HistoryRecord> on_disk =
      read_history_line(json::parse(read_whole_file(record_file(*job)).value_or("null"), nullptr, false));
  ASSERT_TRUE(on_disk && on_disk->undo);
  EXPECT_EQ(on_disk->undo->change.steps.size(), 1u);
  tool(*job, rig, "change", {{"path", "plan.txt"}, {"text", "plan b"}});
  on_disk =
      read_history_line(json::parse(read_whole_file(record_file(*job)).value_or("null"), nullptr, false));
  ASSERT_TRUE(on_disk && on_disk->undo);
  EXPECT_EQ(on_disk->undo->change.steps.size(), 2u);
  const std::filesystem::path kept = *job->before_folder / "1-notes.txt";
  ASSERT_EQ(file_text(kept), "old text");

  NextRun next(rig);
  ASSERT_TRUE(next.records().empty());
  prune_job_folders(next.slot);
  EXPECT_EQ(file_text(kept), "old text");

  take_in_cut_off_jobs(*rig.fake, *next.history);
  const std::vector<HistoryRecord> records = next.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request, "Job in Photos: sort the files by type");
  EXPECT_EQ(records[0].how, "stopped");
  EXPECT_EQ(records[0].brain, "job claude-code");
  EXPECT_EQ(records[0].answer,
            "Sorvel ended before the job did. What it changed until then can be undone from History.");
  EXPECT_EQ(records[0].steps,
            (std::vector<std::string>{"Tidying the notes", "Changed notes.txt", "Changed plan.txt"}));
  EXPECT_EQ(records[0].id, job->record_id);
  ASSERT_TRUE(records[0].undo.has_value());
  // It is in the file, so the record on disk has gone, and the history now
  // keeps the folder.
  EXPECT_NE(read_whole_file(rig.data.path() / "history.jsonl").value_or("").find(job->record_id),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(record_file(*job)));
  prune_job_folders(next.slot);
  EXPECT_EQ(file_text(kept), "old text");

  Result<FileOpRequest> undo = plan_record_undo(*records[0].undo, std::nullopt);
  ASSERT_TRUE(undo.has_value()) << undo.error();
  const std::atomic<bool> stop{false};
  FileOpResult put_back = run_file_op(undo->op, *rig.fake->shell, stop);
  ASSERT_TRUE(put_back.result.has_value()) << put_back.result.error();
  EXPECT_EQ(file_text(rig.folder / "notes.txt"), "old text");
  EXPECT_EQ(file_text(rig.folder / "plan.txt"), "plan");
}

// A record already in the history (Sorvel ended between the two writes) is
// not added a second time; one that does not read stays, and so does its
// folder.
TEST(JobCutOff, ARecordIsTakenInOnceAndABrokenOneStays) {
  JobRig rig;
  put_file(rig.folder / "notes.txt", "old text");
  std::shared_ptr<JobState> job = rig.make();
  tool(*job, rig, "change", {{"path", "notes.txt"}, {"text", "new text"}});
  const std::string kept_record = read_whole_file(record_file(*job)).value_or("");
  ASSERT_FALSE(kept_record.empty());

  NextRun first(rig);
  take_in_cut_off_jobs(*rig.fake, *first.history);
  ASSERT_EQ(first.records().size(), 1u);
  ASSERT_TRUE(write_file_flushed(record_file(*job), kept_record));
  take_in_cut_off_jobs(*rig.fake, *first.history);
  EXPECT_EQ(first.records().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(record_file(*job)));

  const std::filesystem::path broken = rig.data.path() / "jobs" / "bbbbbbbbbbbb";
  put_file(broken / "before" / "1-x.txt", "old");
  put_file(broken / "job.json", "{\"half\":");
  NextRun second(rig);
  take_in_cut_off_jobs(*rig.fake, *second.history);
  EXPECT_EQ(second.records().size(), 1u);
  prune_job_folders(second.slot);
  EXPECT_EQ(file_text(broken / "before" / "1-x.txt"), "old");
}

// A job that ends leaves its history record under the id its record on
// disk had, and no record behind.
TEST(JobCutOff, AnEndedJobLeavesNoRecordBehind) {
  JobRig rig;
  put_file(rig.folder / "notes.txt", "old text");
  std::shared_ptr<JobState> job = rig.run([&](const JobTurnCall&, TurnObserver&) -> Result<std::string> {
    std::shared_ptr<JobState> running;
    {
      std::lock_guard g(rig.slot.job_lock);
      running = rig.slot.job;
    }
    tool(*running, rig, "change", {{"path", "notes.txt"}, {"text", "new text"}});
    EXPECT_TRUE(std::filesystem::exists(record_file(*running)));
    return std::string("Changed the notes.");
  });
  const std::vector<HistoryRecord> records = rig.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, job->record_id);
  EXPECT_EQ(records[0].how, "finished");
  EXPECT_FALSE(std::filesystem::exists(record_file(*job)));
  NextRun next(rig);
  take_in_cut_off_jobs(*rig.fake, *next.history);
  EXPECT_EQ(next.records().size(), 1u);
}

}  // namespace
}  // namespace sorvel

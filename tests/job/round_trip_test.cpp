// A whole job's changes taken back from the history, and the paths it noted
// recycled, through the page's commands and the file actions' runner, on
// real files.
#include <gtest/gtest.h>

#include <thread>

#include "brain/request_rig.h"
#include "history.h"
#include "job/file_tools.h"
#include "job/run.h"
#include "job/start.h"
#include "support/file_text.h"

namespace sorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class JobRoundTrip : public ::testing::Test {
 protected:
  JobRoundTrip() {
    slot.platform = rig.fake;
    slot.control = rig.control;
    slot.history = rig.context.history;
    rig.context.door->port = 50123;
    folder = work.path() / "Photos";
    put_file(folder / "a.jpg", "jpeg bytes");
    put_file(folder / "notes.txt", "my notes");
    fs::create_directories(trash());
    // The question is drawn beside the pointer and the person confirms it.
    rig.fake->monitor_list =
        std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96}};
    rig.fake->capture = flat_capture(100, 80, 0x40);
    rig.view->with([](LiveViewFields& f) { f.heartbeat = Instant(0s); });
    rig.fake->on_sleep = [this](Duration) {
      rig.view->with([this](LiveViewFields& f) { f.heartbeat = rig.fake->now; });
      const ControlFields state = rig.control->snapshot();
      if (state.phase != ControlPhase::Confirming) return;
      ++asked;
      rig.control->live_user_answer(ClickPress::confirm(state.question_number));
    };
    rig.fake->shell->move_rule = [](const fs::path& from,
                                    const fs::path& to) -> std::expected<void, SystemError> {
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) return std::unexpected(SystemError{2, ec.message()});
      return {};
    };
    // What goes to the Recycle Bin lands in a folder the test can look in.
    rig.fake->shell->recycle_rule = [this](const std::vector<fs::path>& paths) -> Done {
      for (const fs::path& path : paths) {
        std::error_code ec;
        fs::rename(path, trash() / path.filename(), ec);
        if (ec) return fail(ec.message());
      }
      return done();
    };
  }
  ~JobRoundTrip() override {
    std::optional<std::thread> thread;
    {
      std::lock_guard g(slot.thread_lock);
      thread = std::exchange(slot.thread, std::nullopt);
    }
    if (thread && thread->joinable()) thread->join();
  }
  fs::path trash() const { return work.path() / "trash"; }
  fs::path jobs() const { return rig.data.path() / "jobs"; }

  // Runs a whole job whose turn calls these tools as its door connection
  // would, and waits for its end.
  std::shared_ptr<JobState> run_job(const std::vector<std::pair<std::string, json>>& calls) {
    std::shared_ptr<JobState> job =
        new_job(*rig.fake, "sort the files by type", folder, JobRunner::ClaudeCode);
    JobTurn turn = [&](const JobTurnCall&, TurnObserver&) -> Result<std::string> {
      for (const auto& [name, arguments] : calls) {
        std::optional<JobToolOutcome> out = run_job_tool(*job, *rig.fake, name, arguments);
        EXPECT_TRUE(out && !out->is_error) << name << ": " << (out ? out->text : "unknown");
      }
      return std::string("Sorted.");
    };
    Result<std::shared_ptr<JobState>> launched = launch_job(slot, job, rig.context.door, turn);
    EXPECT_TRUE(launched) << launched.error();
    std::optional<std::thread> thread;
    {
      std::lock_guard g(slot.thread_lock);
      thread = std::exchange(slot.thread, std::nullopt);
    }
    if (thread && thread->joinable()) thread->join();
    return job;
  }

  RequestRig rig;
  JobSlot& slot = *rig.context.jobs;
  TempFolder work{"job-round-trip"};
  fs::path folder;
  int asked = 0;
};

TEST_F(JobRoundTrip, UndoFromHistoryTakesTheJobBackAndThenItsFolderGoes) {
  std::shared_ptr<JobState> job = run_job({{"make_folder", {{"path", "Pictures"}}},
                                           {"move", {{"from", "a.jpg"}, {"to", "Pictures/a.jpg"}}},
                                           {"write", {{"path", "Pictures/index.txt"}, {"text", "a.jpg"}}},
                                           {"change", {{"path", "notes.txt"}, {"text", "sorted notes"}}}});
  ASSERT_EQ(file_text(folder / "notes.txt"), "sorted notes");
  ASSERT_EQ(file_text(jobs() / job->id / "before" / "1-notes.txt"), "my notes");
  const std::vector<HistoryRecord> before = copy_history(*rig.context.history);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(before[0].undo);

  set_shared_text(*rig.context.history, before[0].id);
  handle_request(rig.context, rig.sessions, Request::undo_from_history());
  EXPECT_EQ(file_text(folder / "a.jpg"), "jpeg bytes");
  EXPECT_EQ(file_text(folder / "notes.txt"), "my notes");
  EXPECT_FALSE(fs::exists(folder / "Pictures"));
  // What the job made went to the Recycle Bin.
  EXPECT_EQ(file_text(trash() / "index.txt"), "a.jpg");
  EXPECT_TRUE(fs::is_directory(trash() / "Pictures"));
  const std::vector<HistoryRecord> after = copy_history(*rig.context.history);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].undone);
  EXPECT_EQ(after[1].request, "Undo: Job in Photos: sort the files by type");
  EXPECT_EQ(after[1].how, "finished");

  // The undo can itself be undone: its record names the job's text it set
  // aside in the job's folder, so the folder stays until nothing names it.
  prune_job_folders(slot);
  EXPECT_TRUE(fs::exists(jobs() / job->id));
  ASSERT_TRUE(clear_history(*rig.context.history));
  prune_job_folders(slot);
  EXPECT_FALSE(fs::exists(jobs() / job->id));
}

TEST_F(JobRoundTrip, RecycleForTheJobTakesOnlyWhatIsStillThereAndNoLink) {
  put_file(folder / "old.tmp", "old");
  put_file(folder / "gone.tmp", "gone");
  put_file(folder / "swapped.tmp", "swapped");
  put_file(work.path() / "elsewhere" / "precious.txt", "precious");
  std::shared_ptr<JobState> job = run_job({{"recycle", {{"paths", {"old.tmp", "gone.tmp", "swapped.tmp"}}}}});
  EXPECT_TRUE(job_recycle_ready(slot));
  EXPECT_EQ(asked, 0);  // noting asks nothing

  // Since the job: one noted file deleted, another made a link out.
  fs::remove(folder / "gone.tmp");
  fs::remove(folder / "swapped.tmp");
  fs::create_directory_symlink(work.path() / "elsewhere", folder / "swapped.tmp");

  handle_request(rig.context, rig.sessions, Request::recycle_for_job());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(file_text(trash() / "old.tmp"), "old");
  EXPECT_FALSE(fs::exists(folder / "old.tmp"));
  EXPECT_TRUE(fs::is_symlink(folder / "swapped.tmp"));
  EXPECT_EQ(file_text(work.path() / "elsewhere" / "precious.txt"), "precious");
  const std::vector<std::string> lines = rig.lines();
  EXPECT_NE(std::ranges::find(lines, "you: Recycle what the job no longer needs: old.tmp"), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(job_recycle_ready(slot));

  // Taken once, the list is not offered again.
  handle_request(rig.context, rig.sessions, Request::recycle_for_job());
  EXPECT_EQ(rig.last_line(), "note: Nothing the job suggested is left to recycle.");
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace sorvel::testing

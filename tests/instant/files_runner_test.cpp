#include "instant/files_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app_run/records.h"
#include "instant/actions.h"
#include "instant/files_records.h"
#include "instant/files_undo.h"
#include "live/control_fixture.h"
#include "support/temp_folder.h"
#include "system/file_shell.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = FileChange::Kind;
using testing::TempFolder;

void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FileQuestions, WhoMustConfirm) {
  TempFolder temp;
  for (const char* name : {"setup.EXE", "run.ps1", "report.pdf", "real-tool.exe", "notes.txt"})
    write(temp.path() / name, "x");
  fs::create_directories(temp.path() / "tool.exe");
  // A link opens what it leads to, and the shell may go by either name.
  fs::create_symlink(temp.path() / "real-tool.exe", temp.path() / "setup.exe");
  fs::create_symlink(temp.path() / "real-tool.exe", temp.path() / "readme.txt");
  fs::create_symlink(temp.path() / "readme.txt", temp.path() / "chain.txt");
  fs::create_symlink(temp.path() / "notes.txt", temp.path() / "report link.pdf");
  fs::create_directory_symlink(temp.path() / "tool.exe", temp.path() / "folder link.exe");
  auto pairs = [](std::size_t n) {
    std::vector<PathPair> out;
    for (std::size_t i = 0; i < n; ++i) out.emplace_back("/a" + std::to_string(i), "/b" + std::to_string(i));
    return out;
  };
  struct Case {
    const char* what;
    FileOp op;
    bool asks;
  };
  const std::vector<Case> cases{
      {"10 moves", FileOp{file_op::MovePairs{pairs(10)}}, false},
      {"11 moves", FileOp{file_op::MovePairs{pairs(11)}}, true},
      {"recycle", FileOp{file_op::ToRecycleBin{{"/a"}}}, true},
      {"put back", FileOp{file_op::PutBackOld{{{"/a", "/k"}}}}, true},
      {"a document", FileOp{file_op::OpenPaths{{temp.path() / "report.pdf"}}}, false},
      {"setup.EXE", FileOp{file_op::OpenPaths{{temp.path() / "report.pdf", temp.path() / "setup.EXE"}}},
       true},
      {"run.ps1", FileOp{file_op::OpenPaths{{temp.path() / "run.ps1"}}}, true},
      {"a folder named tool.exe", FileOp{file_op::OpenPaths{{temp.path() / "tool.exe"}}}, false},
      {"a program that is not there", FileOp{file_op::OpenPaths{{temp.path() / "gone.exe"}}}, false},
      {"a link setup.exe to a program", FileOp{file_op::OpenPaths{{temp.path() / "setup.exe"}}}, true},
      {"a link readme.txt to a program", FileOp{file_op::OpenPaths{{temp.path() / "readme.txt"}}}, true},
      {"links leading on to a program", FileOp{file_op::OpenPaths{{temp.path() / "chain.txt"}}}, true},
      {"a link to a document", FileOp{file_op::OpenPaths{{temp.path() / "report link.pdf"}}}, false},
      {"a link named .exe to a folder", FileOp{file_op::OpenPaths{{temp.path() / "folder link.exe"}}}, false},
      {"a zip", FileOp{file_op::MakeZip{{"/a"}, "/a.zip"}}, false},
      {"a job's moves and made files",
       FileOp{
           file_op::Sequence{{FileOp{file_op::MovePairs{pairs(3)}}, FileOp{file_op::ToRecycleBin{{"/m"}}}}}},
       true},
      {"a job's few moves", FileOp{file_op::Sequence{{FileOp{file_op::MovePairs{pairs(3)}}}}}, false},
      {"a job's many moves",
       FileOp{
           file_op::Sequence{{FileOp{file_op::MovePairs{pairs(6)}}, FileOp{file_op::MovePairs{pairs(5)}}}}},
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(op_needs_confirm(c.op), c.asks) << c.what;
}

TEST(FileQuestions, Texts) {
  EXPECT_EQ(op_question(FileOp{file_op::ToRecycleBin{{"/d/a.txt"}}}),
            "Move 1 thing to the Recycle Bin: a.txt");
  EXPECT_EQ(op_question(FileOp{file_op::ToRecycleBin{{"/d/1", "/d/2", "/d/3", "/d/4", "/d/5"}}}),
            "Move 5 things to the Recycle Bin: 1, 2, 3 and 2 more");
  EXPECT_EQ(op_question(FileOp{file_op::MovePairs{{{"/d/a", "/e/a"}, {"/d/b", "/e/b"}}}}),
            "Move or rename 2 things: a, b");
  EXPECT_EQ(op_question(FileOp{file_op::OpenPaths{{"/d/setup.exe"}}}),
            "Open setup.exe. It can start a program.");
  EXPECT_EQ(op_question(FileOp{file_op::PutBackOld{{{"/d/notes.txt", "/k/notes.txt"}}}}),
            "Put back how notes.txt was before. What is there now goes to the Recycle Bin");
  const FileOp job{file_op::Sequence{{FileOp{file_op::MovePairs{{{"/a", "/b"}, {"/c", "/d"}, {"/e", "/f"}}}},
                                      FileOp{file_op::ToRecycleBin{{"/m1", "/m2"}}}}}};
  EXPECT_EQ(op_question(job),
            "Undo the job: put back 3 things, move 2 things it made or changed to the Recycle Bin");
  EXPECT_EQ(count_undo_items(FileOp{file_op::Sequence{{job, FileOp{file_op::FromRecycleBin{{"/t"}}}}}}),
            (UndoCounts{3, 2, 1}));
  EXPECT_EQ(op_question(FileOp{file_op::MakeZip{{"/a"}, "/a.zip"}}), std::nullopt);
}

TEST(FileQuestions, SourcePaths) {
  EXPECT_EQ(op_source_paths(FileOp{file_op::PutBackOld{{{"/p1", "/k1"}, {"/p2", "/k2"}}}}),
            (std::vector<fs::path>{"/p1", "/k1", "/p2", "/k2"}));
  EXPECT_EQ(op_source_paths(FileOp{file_op::Sequence{
                {FileOp{file_op::CopyPairs{{{"/a", "/b"}}}}, FileOp{file_op::Extract{"/z.zip", "/z"}}}}}),
            (std::vector<fs::path>{"/a", "/z.zip"}));
}

// The runner over a real temporary folder, the fake shell and a question that
// the test answers (or changes a file under) while it waits.
class FileRunner : public testing::ControlFixture {
 public:
  std::shared_ptr<InstantState> instant = std::make_shared<InstantState>();
  TempFolder temp;
  std::uint64_t turn = 0;
  std::function<void()> while_asked;
  int asked = 0;

  void SetUp() override {
    // The question is drawn beside the pointer on a screen picture.
    fake->monitor_list =
        std::vector<MonitorInfo>{MonitorInfo{"\\\\.\\DISPLAY1", ScreenRect{0, 0, 1000, 800}, 96}};
    fake->capture = testing::flat_capture(100, 80, 0x40);
    instant->control = std::shared_ptr<ControlState>(&control, [](ControlState*) {});
    instant->platform = fake;
    view->with([](LiveViewFields& f) { f.heartbeat = Instant(0s); });
    fake->on_sleep = [this](Duration) {
      view->with([this](LiveViewFields& f) { f.heartbeat = fake->now; });
      if (state().phase != ControlPhase::Confirming) return;
      ++asked;
      if (while_asked) while_asked();
      control.live_user_answer(ClickPress::confirm(state().question_number));
    };
    turn = start();
    // The shell really moves and recycles, so the disk shows what was done.
    fake->shell->move_rule = [](const fs::path& from,
                                const fs::path& to) -> std::expected<void, SystemError> {
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) return std::unexpected(SystemError{2, ec.message()});
      return {};
    };
    fake->shell->recycle_rule = [](const std::vector<fs::path>& paths) {
      for (const auto& path : paths) fs::remove_all(path);
      return done();
    };
  }
  void TearDown() override { wait_idle(); }
  void wait_idle() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (instant->busy && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  }
  fs::path at(const char* name) const { return temp.path() / name; }
  HandsResult<std::string> run(FileOp op, std::string text = "Done.",
                               std::optional<std::uint64_t> undoes = {}) {
    return confirm_and_run_file_op(*instant, turn, FileOpRequest{undoes, std::move(text), std::move(op)});
  }
  std::vector<std::uint64_t> numbers() {
    std::lock_guard g(instant->file_actions_lock);
    std::vector<std::uint64_t> out;
    for (const auto& e : instant->file_actions.entries) out.push_back(e.number);
    return out;
  }
};

TEST_F(FileRunner, AnOperationRunsLogsAndLeavesItsRecord) {
  write(at("a.txt"), "a");
  HandsResult<std::string> copied =
      run(FileOp{file_op::CopyPairs{{{at("a.txt"), at("b.txt")}}}}, "Copied a.txt.");
  ASSERT_TRUE(copied) << copied.error().sentence.value_or("");
  EXPECT_EQ(*copied, "Copied a.txt.");
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(instant->busy);
  EXPECT_EQ(numbers(), std::vector<std::uint64_t>{1});
  std::optional<FileActionRecord> record = last_file_action(*instant);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->change, (FileChange{Kind::Made, {}, {at("b.txt")}, {}}));
  ASSERT_EQ(record->looks.size(), 1u);
  EXPECT_EQ(record->looks[0].size, 1u);
  EXPECT_EQ(last_file_action(*instant), std::nullopt);
  EXPECT_TRUE(instant->file_actions.pending.empty());
}

TEST_F(FileRunner, AFailureStillLogsWhatWasDone) {
  write(at("a.txt"), "a");
  write(at("c.txt"), "c");
  HandsResult<std::string> moved = run(FileOp{
      file_op::MovePairs{{{at("a.txt"), at("b.txt")}, {at("none"), at("x")}, {at("c.txt"), at("d")}}}});
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().sentence->starts_with("Could not move none ("));
  std::optional<FileActionRecord> record = last_file_action(*instant);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->change, (FileChange{Kind::Back, {{at("b.txt"), at("a.txt")}}, {}, {}}));
}

TEST_F(FileRunner, ConfirmedOnlyWhenTheFilesStayedAsTheyWere) {
  write(at("a.txt"), "a");
  HandsResult<std::string> recycled =
      run(FileOp{file_op::ToRecycleBin{{at("a.txt")}}}, "Moved a.txt to the Recycle Bin.");
  ASSERT_TRUE(recycled) << recycled.error().sentence.value_or("");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(at("a.txt")));

  write(at("b.txt"), "b");
  while_asked = [this] { write(at("b.txt"), "bigger"); };
  HandsResult<std::string> changed = run(FileOp{file_op::ToRecycleBin{{at("b.txt")}}});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().sentence, "The files changed, so I did not do it.");
  EXPECT_TRUE(fs::exists(at("b.txt")));

  // A request that a newer one pushed out while it was asked is not run.
  while_asked = [this] {
    std::lock_guard g(instant->file_actions_lock);
    instant->file_actions.pending.clear();
  };
  HandsResult<std::string> gone = run(FileOp{file_op::ToRecycleBin{{at("b.txt")}}});
  EXPECT_EQ(gone.error().sentence, "That action is no longer waiting.");
  EXPECT_TRUE(fs::exists(at("b.txt")));
}

TEST_F(FileRunner, TheLogKeepsTheTwentyNewest) {
  for (int i = 0; i < 21; ++i) {
    const fs::path from = at(("f" + std::to_string(i)).c_str());
    write(from, "x");
    ASSERT_TRUE(run(FileOp{file_op::CopyPairs{{{from, fs::path(from) += ".copy"}}}}));
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t n = 2; n <= 21; ++n) expected.push_back(n);
  EXPECT_EQ(numbers(), expected);
}

TEST_F(FileRunner, UndoingEntrySevenTakesItOutAndLogsTheUndo) {
  for (int i = 0; i < 9; ++i) {
    const fs::path from = at(("f" + std::to_string(i)).c_str());
    write(from, "x");
    ASSERT_TRUE(run(FileOp{file_op::MovePairs{{{from, fs::path(from) += ".moved"}}}}));
  }
  FileActionRecord seven;
  {
    std::lock_guard g(instant->file_actions_lock);
    seven = FileActionRecord{instant->file_actions.entries[6].change, instant->file_actions.entries[6].looks};
  }
  FileWork undone = undo_last_action(*instant, turn, seven);
  EXPECT_TRUE(undone.taken);
  EXPECT_EQ(undone.sentence, "Put back f6.");
  EXPECT_TRUE(fs::exists(at("f6")));
  EXPECT_EQ(numbers(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 8, 9, 10}));
  // Taken back twice, there is nothing left the second time.
  FileWork again = undo_last_action(*instant, turn, seven);
  EXPECT_FALSE(again.taken);
  EXPECT_EQ(again.sentence, "Nothing is left to undo: it was moved, changed or already put back.");
}

TEST_F(FileRunner, AQuickUndoLivesSixHundredSeconds) {
  write(at("a"), "a");
  ASSERT_TRUE(run(FileOp{file_op::MovePairs{{{at("a"), at("b")}}}}));
  fake->advance(599900ms);
  HandsResult<std::string> undone =
      run_files_plan(*instant, turn, FileRequest{FileRequest::Kind::Undo, {}, {}});
  ASSERT_TRUE(undone) << undone.error().sentence.value_or("");
  EXPECT_EQ(*undone, "Put back a.");
  EXPECT_TRUE(fs::exists(at("a")));
  // The undo is an action of its own, itself undoable, but not once it is old.
  fake->advance(600s);
  HandsResult<std::string> late =
      run_files_plan(*instant, turn, FileRequest{FileRequest::Kind::Undo, {}, {}});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().sentence, "There is nothing to undo.");
}

TEST_F(FileRunner, AQuickUndoLeavesAnEditedFileAlone) {
  write(at("a"), "a");
  write(at("b"), "b");
  ASSERT_TRUE(run(FileOp{file_op::CopyPairs{{{at("a"), at("a2")}, {at("b"), at("b2")}}}}));
  write(at("a2"), "edited since");
  HandsResult<std::string> undone =
      run_files_plan(*instant, turn, FileRequest{FileRequest::Kind::Undo, {}, {}});
  ASSERT_TRUE(undone) << undone.error().sentence.value_or("");
  EXPECT_EQ(*undone, "Moved what I made to the Recycle Bin. I left 1 thing that changed since.");
  EXPECT_TRUE(fs::exists(at("a2")));
  EXPECT_FALSE(fs::exists(at("b2")));
  EXPECT_EQ(fake->shell->recycled.back(), std::vector<fs::path>{at("b2")});
}

TEST_F(FileRunner, UndoOfACopiedFolderRecyclesTheFolderOnceOrSparesAnEditedFile) {
  fs::create_directories(at("src") / "sub");
  write(at("src") / "sub" / "x", "x");
  write(at("src") / "y", "y");
  ASSERT_TRUE(run(FileOp{file_op::CopyPairs{{{at("src"), at("dst")}}}}));
  std::optional<FileActionRecord> record = last_file_action(*instant);
  ASSERT_TRUE(record);
  Result<FileOpRequest> whole = plan_record_undo(*record, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->op, FileOp{file_op::ToRecycleBin{{at("dst")}}});
  write(at("dst") / "sub" / "x", "edited");
  Result<FileOpRequest> spared = plan_record_undo(*record, std::nullopt);
  ASSERT_TRUE(spared);
  EXPECT_EQ(spared->op, FileOp{file_op::ToRecycleBin{{at("dst") / "y"}}});
  EXPECT_EQ(spared->done_text, "Moved what I made to the Recycle Bin. I left 1 thing that changed since.");
}

TEST_F(FileRunner, AnUnzippedFolderWithAnythingChangedInsideStays) {
  // The archive's entries keep their own old times, as an unzip gives them.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fake->shell->unzip_rule = [old_time](const fs::path&, const fs::path& into) {
    fs::create_directories(into / "sub");
    for (const fs::path& file : {into / "a.txt", into / "sub" / "b.txt"}) {
      write(file, "text");
      fs::last_write_time(file, old_time);
    }
    fs::last_write_time(into / "sub", old_time);
    return done();
  };
  // Written a minute on, clearly later than the unzip itself.
  auto write_later = [](const fs::path& file, std::string_view text) {
    write(file, text);
    fs::last_write_time(file, fs::file_time_type::clock::now() + 1min);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> since;
    bool stays;
  };
  const std::vector<Case> cases{
      {"nothing", [](const fs::path&) {}, false},
      {"a file edited in place", [&](const fs::path& into) { write_later(into / "a.txt", "TEXT"); }, true},
      {"a file in a folder inside edited",
       [&](const fs::path& into) { write_later(into / "sub" / "b.txt", "TEXT"); }, true},
      {"a file added to a folder inside",
       [&](const fs::path& into) { write_later(into / "sub" / "new.txt", ""); }, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(at("into"));
    write(at("a.zip"), "zip");
    HandsResult<std::string> unzipped = run(FileOp{file_op::Extract{at("a.zip"), at("into")}});
    ASSERT_TRUE(unzipped) << c.what;
    std::optional<FileActionRecord> record = last_file_action(*instant);
    ASSERT_TRUE(record) << c.what;
    c.since(at("into"));
    fake->shell->recycled.clear();
    FileWork undone = undo_last_action(*instant, turn, *record);
    if (c.stays) {
      EXPECT_FALSE(undone.taken) << c.what;
      EXPECT_EQ(undone.sentence, "What I made was changed since, so I left it alone.") << c.what;
      EXPECT_TRUE(fake->shell->recycled.empty()) << c.what;
      EXPECT_TRUE(fs::exists(at("into") / "a.txt")) << c.what;
    } else {
      EXPECT_TRUE(undone.taken) << c.what;
      EXPECT_EQ(undone.sentence, "Moved what I made to the Recycle Bin.") << c.what;
      EXPECT_EQ(fake->shell->recycled, std::vector<std::vector<fs::path>>{{at("into")}}) << c.what;
    }
  }
}

TEST_F(FileRunner, APutBackTakesOnlyWhatWasRecycledByTheLoggedTime) {
  write(at("a.txt"), "a");
  ASSERT_TRUE(run(FileOp{file_op::ToRecycleBin{{at("a.txt")}}}));
  std::optional<FileActionRecord> record = last_file_action(*instant);
  ASSERT_TRUE(record);
  // From the history, the record's own time bounds the put-back.
  FileWork undone = undo_last_action(*instant, turn, *record, 1'700'000'000);
  ASSERT_TRUE(undone.taken) << undone.sentence.value_or("");
  EXPECT_EQ(fake->shell->restore_bounds.back(), recycled_by_time(1'700'000'000));

  // Asked for in words, the log entry's age dates it: logged 30 s ago.
  write(at("b.txt"), "b");
  ASSERT_TRUE(run(FileOp{file_op::ToRecycleBin{{at("b.txt")}}}));
  fake->advance(30s);
  HandsResult<std::string> quick =
      run_files_plan(*instant, turn, FileRequest{FileRequest::Kind::Undo, {}, {}});
  ASSERT_TRUE(quick) << quick.error().sentence.value_or("");
  EXPECT_EQ(fake->shell->restored.back(), at("b.txt"));
  EXPECT_EQ(fake->shell->restore_bounds.back(), recycled_by_time(fake->unix_seconds - 30));
}

TEST_F(FileRunner, ABusyWorkerOrNoShellRefusesAtOnce) {
  instant->busy = true;
  EXPECT_EQ(run_files_plan(*instant, turn, FileRequest{}).error().sentence,
            "I am still finishing the last file action.");
  EXPECT_EQ(undo_chosen_actions(*instant, turn, {at("a")}).sentence,
            "I am still finishing the last file action.");
  EXPECT_TRUE(fake->shell->recycled.empty());
  instant->busy = false;
  fake->shell = nullptr;
  EXPECT_EQ(run_files_plan(*instant, turn, FileRequest{}).error().sentence,
            "File actions are not built on this system yet.");
}

TEST_F(FileRunner, AStopDuringALongCopyKeepsWhatWasDone) {
  write(at("small"), "s");
  write(at("big"), "");
  fs::resize_file(at("big"), 256u << 20);
  std::jthread stopper([this](std::stop_token done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::file_size(at("big.copy"), ec) > 0 && !ec) {
        control.live_stop_all();
        return;
      }
      std::this_thread::sleep_for(100us);
    }
  });
  HandsResult<std::string> copied =
      run(FileOp{file_op::CopyPairs{{{at("small"), at("small.copy")}, {at("big"), at("big.copy")}}}});
  stopper.request_stop();
  if (copied) GTEST_SKIP() << "the copy ended before the stop came";
  EXPECT_TRUE(copied.error().turn_over());
  wait_idle();
  EXPECT_FALSE(fs::exists(at("big.copy")));
  // The first copy stays undoable from the history.
  std::optional<FileActionRecord> record = last_file_action(*instant);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->change, (FileChange{Kind::Made, {}, {at("small.copy")}, {}}));
  EXPECT_EQ(numbers(), std::vector<std::uint64_t>{1});
}

TEST_F(FileRunner, PlanningStopsWhenTheTurnEndsWhileTheSelectionIsAsked) {
  fake->shell->selection = std::vector<fs::path>{at("a")};
  control.live_stop_all();
  const auto began = std::chrono::steady_clock::now();
  HandsResult<std::string> planned =
      run_files_plan(*instant, turn, FileRequest{FileRequest::Kind::Recycle, {}, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  ASSERT_FALSE(planned);
  // Either the plan came first and the question saw the stopped turn, or the
  // turn was over before the plan: nothing ran in both.
  EXPECT_TRUE(planned.error().turn_over());
  EXPECT_TRUE(fake->shell->recycled.empty());
}

TEST_F(FileRunner, AJobsRecycleListAsksAndRecyclesOnceConfirmed) {
  write(at("a"), "a");
  write(at("b"), "b");
  FileWork recycled = undo_chosen_actions(*instant, turn, {at("a"), at("b")});
  EXPECT_TRUE(recycled.taken);
  EXPECT_EQ(recycled.sentence, "Moved a, b to the Recycle Bin.");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(at("a")));
}

}  // namespace
}  // namespace sorvel

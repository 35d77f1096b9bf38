// The commands answered at once: memory, new session, saved steps, and the
// page's file commands with today's file-action worker.
#include <gtest/gtest.h>

#include "brain/memory_commands.h"
#include "brain/phrases.h"
#include "brain/request_rig.h"
#include "brain/way.h"
#include "support/file_text.h"

namespace sorvel::testing {
namespace {

using Kind = MemoryCommand::Kind;

TEST(MemoryCommandParse, RecognisesRememberForgetAndShow) {
  struct Case {
    const char* request;
    std::optional<MemoryCommand> command;
  } cases[] = {
      {"Please remember that my sister is called Rana.",
       MemoryCommand{Kind::Remember, "my sister is called Rana."}},
      {"hey, and remember: cats purr", MemoryCommand{Kind::Remember, "cats purr"}},
      {"KEEP IN MIND THAT Tom is Late", MemoryCommand{Kind::Remember, "Tom is Late"}},
      {"remember that", std::nullopt},
      {"remember me?", std::nullopt},
      {"remember when we went to the sea?", std::nullopt},
      {"remember that my train leaves at nine?", std::nullopt},
      {"remember to call mum", std::nullopt},
      {"remember: ...", MemoryCommand{Kind::Remember, "..."}},
      {"sorvelremember that x", std::nullopt},
      {"forget about my cats!!", MemoryCommand{Kind::Forget, "my cats"}},
      {"stop remembering that I like tea.", MemoryCommand{Kind::Forget, "I like tea"}},
      {"forget one two three four five six seven eight nine ten eleven twelve",
       MemoryCommand{Kind::Forget, "one two three four five six seven eight nine ten eleven twelve"}},
      {"forget one two three four five six seven eight nine ten eleven twelve thirteen", std::nullopt},
      {"forget !", std::nullopt},
      {"What's in your memory?", MemoryCommand{Kind::Show, ""}},
      {"Sorvel, what do you know about me", MemoryCommand{Kind::Show, ""}},
      {"show me   my memory", MemoryCommand{Kind::Show, ""}},
      {"show memories", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_memory_command(c.request), c.command) << c.request;
}

TEST(MemoryCommands, RememberKeepsCleanFactsOnceAndRefusesTheRest) {
  RequestRig rig;
  struct Case {
    const char* request;
    std::string last;
  } cases[] = {
      {"remember that my cat is called Tom", "sorvel: I will remember: My cat is called Tom"},
      {"remember that MY CAT IS CALLED TOM!", "sorvel: I already remember that."},
      {"remember that \u00dfig is a word", "sorvel: I will remember: SSig is a word"},
      {"remember that my pin is 4455",
       "note: That looks like a password or a private number, so I did not keep it."},
      {"remember that my card is 4111 1111 1111",
       "note: That looks like a password or a private number, so I did not keep it."},
  };
  for (const Case& c : cases) {
    rig.ask(c.request);
    EXPECT_EQ(rig.last_line(), c.last) << c.request;
  }
  EXPECT_EQ(list_memory_facts(*rig.context.memory),
            (std::vector<std::string>{"My cat is called Tom", "SSig is a word"}));
  // The private requests are recorded by a note, never by their words.
  const std::string history = rig.file("history.jsonl");
  EXPECT_EQ(history.find("4455"), std::string::npos);
  EXPECT_EQ(history.find("4111"), std::string::npos);
  EXPECT_NE(history.find("remember \u2026 (not kept: it looked private)"), std::string::npos);
  const std::string times = rig.file("task-times.csv");
  EXPECT_EQ(times.find("4455"), std::string::npos);
  EXPECT_NE(times.find(",memory,\"remember that my cat is called Tom\",,0.0,0,finished,,,\n"),
            std::string::npos)
      << times;
  EXPECT_NE(times.find(",memory,\"remember \u2026 (not kept: it looked private)\",,0.0,0,refused,,,\n"),
            std::string::npos);
}

TEST(MemoryCommands, AFullMemoryAndATooLongFactAreRefused) {
  RequestRig rig;
  rig.ask("remember that " + std::string(201, 'x'));
  EXPECT_EQ(rig.last_line(), "note: That is too long to keep. Say it in fewer words.");
  {
    std::lock_guard g(rig.context.memory->lock);
    std::vector<std::string> facts;
    for (int i = 0; i < 100; ++i)
      facts.push_back("Fact number " + std::string(1, char('a' + i % 26)) + std::to_string(i));
    ASSERT_TRUE(save_memory(*rig.context.memory, facts));
  }
  rig.ask("remember that the sky is blue");
  EXPECT_EQ(rig.last_line(), "note: My memory is full (100 facts). Forget something first.");
  EXPECT_EQ(list_memory_facts(*rig.context.memory).size(), 100u);
}

TEST(MemoryCommands, ForgetRemovesEveryFactWithAllTheWordsAndShowListsThem) {
  RequestRig rig;
  for (const char* fact : {"my cat is called Tom", "my cat likes fish", "the bus leaves at nine"})
    rig.ask(std::string("remember that ") + fact);
  rig.ask("what do you remember");
  EXPECT_EQ(
      rig.last_line(),
      "sorvel: I remember 3 things:\n- My cat is called Tom\n- My cat likes fish\n- The bus leaves at nine");
  rig.ask("forget about my cats");
  EXPECT_EQ(rig.last_line(), "sorvel: I forgot 2 things: My cat is called Tom; My cat likes fish");
  rig.ask("forget the bus");
  EXPECT_EQ(rig.last_line(), "sorvel: I forgot: The bus leaves at nine");
  EXPECT_EQ(rig.file("memory.md"), "<missing>");
  // Nothing matches: it goes on to the brain checks.
  rig.ask("forget about the moon");
  EXPECT_EQ(rig.last_line(), "note: Choose a brain first: sorvel brain");
}

TEST(MemoryCommands, ATurnThatCannotStartKeepsTheChangeAndSaysBoth) {
  RequestRig rig;
  rig.fake->watch_alive = false;
  rig.ask("remember that my cat is called Tom");
  EXPECT_EQ(
      rig.last_line(),
      "note: I will remember: My cat is called Tom I cannot see your mouse and keyboard, so I will not act.");
  EXPECT_EQ(list_memory_facts(*rig.context.memory), std::vector<std::string>{"My cat is called Tom"});
  EXPECT_EQ(rig.file("history.jsonl"), "<missing>");
  EXPECT_EQ(rig.file("task-times.csv"), "<missing>");
}

TEST(SessionCommands, ForgetEverythingDeletesTheHistoryAndTheMemory) {
  RequestRig rig;
  rig.ask("remember that my cat is called Tom");
  ASSERT_NE(rig.file("memory.md"), "<missing>");
  ASSERT_NE(rig.file("history.jsonl"), "<missing>");
  rig.sessions.exchanges.push_back(Exchange{"a", "b"});
  rig.ask("Forget everything!");
  EXPECT_EQ(rig.last_line(),
            "sorvel: I forgot what we did and deleted the history and the memory. This is a new session.");
  EXPECT_EQ(rig.file("memory.md"), "<missing>");
  EXPECT_EQ(rig.file("history.jsonl"), "<missing>");
  EXPECT_TRUE(rig.sessions.exchanges.empty());
}

TEST(SessionCommands, AFailedDeleteIsNamedAndNeverClaimed) {
  RequestRig rig;
  rig.ask("remember that my cat is called Tom");
  // A folder where memory.md should be cannot be deleted as a file.
  std::filesystem::remove(rig.data.path() / "memory.md");
  std::filesystem::create_directories(rig.data.path() / "memory.md" / "inside");
  rig.ask("forget everything");
  const std::string last = rig.last_line();
  EXPECT_TRUE(last.starts_with("sorvel: I forgot what we did. This is a new session. I could not")) << last;
  EXPECT_EQ(last.find("deleted the history and the memory"), std::string::npos);
}

TEST(SavedStepsCommands, CountWhatWasForgotten) {
  RequestRig rig;
  rig.ask("delete all saved steps");
  EXPECT_EQ(rig.last_line(), "sorvel: There were no saved steps.");
  {
    std::lock_guard g(rig.context.routines->lock);
    rig.context.routines->routines = {Routine{"notepad", "open it", {}}, Routine{"notepad", "close it", {}}};
    ASSERT_TRUE(save_routines(*rig.context.routines));
  }
  rig.ask("Sorvel, forget the routines");
  EXPECT_EQ(rig.last_line(), "sorvel: I forgot the saved steps of 2 requests.");
  EXPECT_EQ(rig.file("saved-steps.json"), "[]");
  // No history record for these commands.
  EXPECT_EQ(rig.file("history.jsonl"), "<missing>");
}

TEST(SavedStepsCommands, AFileThatCannotBeWrittenKeepsThemAndSaysSo) {
  RequestRig rig;
  std::filesystem::create_directories(rig.data.path() / "saved-steps.json" / "inside");
  rig.ask("delete all saved steps");
  EXPECT_EQ(rig.last_line(), "sorvel: I could not change the saved steps file, so the saved steps stay.");
}

TEST(Phrases, JobRequestsAndSessionCommands) {
  struct Job {
    const char* request;
    std::optional<std::string> task;
  } jobs[] = {
      {"as a job: sort my photos", "sort my photos"},
      {"  AS A JOB, : sort them!", "sort them!"},
      {"please do it as a job.", "please do it"},
      {"tidy the folder as a background job!!", "tidy the folder"},
      {"start a job to clean up", "clean up"},
      {"as a job:", std::nullopt},
      {"as a job", std::nullopt},
      {"a job well done", std::nullopt},
  };
  for (const Job& j : jobs) EXPECT_EQ(job_request_task(j.request), j.task) << j.request;
  EXPECT_EQ(session_command("Forget everything!"), SessionCommand::ForgetEverything);
  EXPECT_EQ(session_command("forget-everything"), std::nullopt);
  EXPECT_EQ(session_command("Sorvel, start a new chat."), SessionCommand::NewSession);
  EXPECT_EQ(session_command("sorvel"), std::nullopt);
}

// A finished job's noted list, with a file that is still there.
class PageCommands : public ::testing::Test {
 protected:
  PageCommands() {
    auto job = std::make_shared<JobState>();
    job->folder = rig.data.path();
    job->phase = JobPhase::Done;
    put_file(rig.data.path() / "old.txt", "x");
    job->recycle = {rig.data.path() / "old.txt", rig.data.path() / "gone.txt"};
    rig.context.jobs->job = job;
  }
  RequestRig rig;
};

TEST_F(PageCommands, ARecycleThatIsRefusedKeepsTheNotedList) {
  rig.context.jobs->job->recycle = {rig.data.path() / "gone.txt"};
  handle_request(rig.context, rig.sessions, Request::recycle_for_job());
  // The one noted path is gone, so nothing is left.
  EXPECT_EQ(rig.last_line(), "note: Nothing the job suggested is left to recycle.");
  rig.context.jobs->job->phase = JobPhase::Running;
  handle_request(rig.context, rig.sessions, Request::recycle_for_job());
  EXPECT_EQ(rig.last_line(), "note: Nothing the job suggested is left to recycle.");
}

TEST_F(PageCommands, PathsARefusalTookGoBackInFrontOfNewerOnes) {
  JobState& job = *rig.context.jobs->job;
  job.recycle = {"c.txt"};
  put_back_recycle(job, {"a.txt", "b.txt"});
  EXPECT_EQ(job.recycle, (std::vector<std::filesystem::path>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(PageCommands, AnUndoWithNothingPendingEndsSilentlyAndAMissingRecordSaysSo) {
  handle_request(rig.context, rig.sessions, Request::undo_from_history());
  EXPECT_TRUE(rig.lines().empty());
  set_shared_text(*rig.context.history, "no-such-id");
  handle_request(rig.context, rig.sessions, Request::undo_from_history());
  EXPECT_EQ(rig.last_line(), "note: That task has nothing left to undo.");
  EXPECT_FALSE(take_shared_text(*rig.context.history).has_value());
}

TEST_F(PageCommands, TheTimeToTheFirstActionIsNeverAnEarlierCommands) {
  rig.fake->capture = flat_capture(1920, 1080, 0x50);
  rig.ask("scroll down");
  ASSERT_EQ(rig.last_line(), "sorvel: Scrolled down.");
  rig.fake->advance(std::chrono::seconds(5));
  HistoryRecord record = new_history_record(*rig.fake, "zip my photos", "Zipped.", "instant", "finished", 5);
  record.undo = FileActionRecord{};
  push_history(*rig.context.history, record);
  set_shared_text(*rig.context.history, record.id);
  handle_request(rig.context, rig.sessions, Request::undo_from_history());
  const std::string times = rig.file("task-times.csv");
  EXPECT_NE(times.find(",instant,\"Undo: zip my photos\",,0.0,0,refused,,,\n"), std::string::npos) << times;
}

TEST_F(PageCommands, AnUndoIsGatedByTheWayAndAnEmptyRecordHasNothingLeft) {
  HistoryRecord record = new_history_record(*rig.fake, "zip my photos", "Zipped.", "instant", "finished", 5);
  record.undo = FileActionRecord{};
  const std::string id = record.id;
  ASSERT_FALSE(id.empty());
  push_history(*rig.context.history, record);

  parse_way(*rig.context.way, *rig.context.answer_only, "show");
  set_shared_text(*rig.context.history, id);
  handle_request(rig.context, rig.sessions, Request::undo_from_history());
  EXPECT_EQ(rig.last_line(), "sorvel: Show only is on, so I did not do that. Choose \"Do it\" to let me.");

  parse_way(*rig.context.way, *rig.context.answer_only, "do");
  set_shared_text(*rig.context.history, id);
  handle_request(rig.context, rig.sessions, Request::undo_from_history());
  EXPECT_EQ(rig.last_line(), "note: Nothing is left to undo: it was moved, changed or already put back.");
  const std::vector<HistoryRecord> records = copy_history(*rig.context.history);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].undone);
  EXPECT_EQ(records[1].request, "Undo: zip my photos");
  EXPECT_EQ(records[1].how, "finished");
  EXPECT_EQ(records[2].how, "refused");
  EXPECT_EQ(records[2].brain, "instant");
}

}  // namespace
}  // namespace sorvel::testing

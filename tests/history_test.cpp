#include "history.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_text;
using testing::put_file;

HistoryRecord zip_record() {
  HistoryRecord r;
  r.at = 1800000000;
  r.request = "zip the photos";
  r.answer = "Done.";
  r.brain = "claude";
  r.how = "finished";
  r.took_ms = 5300;
  r.steps = {"Zipped 3 files"};
  r.id = "0123456789abcdef";
  r.undo = FileActionRecord{
      FileChange{FileChange::Kind::Made, {}, {path_from_utf8("C:\\Users\\ana\\photos.zip")}, {}},
      {FileLook{true, false, 48213, 1799999990123456789u}}};
  return r;
}

const std::string zip_line =
    R"({"answer":"Done.","at":1800000000,"brain":"claude","how":"finished","id":"0123456789abcdef",)"
    R"("request":"zip the photos","steps":["Zipped 3 files"],"took_ms":5300,)"
    R"("undo":{"files":["C:\\Users\\ana\\photos.zip"],"kind":"made","looks":[[false,48213,1799999990123456789]]},)"
    R"("undone":false})"
    "\n";

HistoryRecord simple(int n) {
  HistoryRecord r;
  r.at = 1000 + static_cast<std::uint64_t>(n);
  r.request = "request " + std::to_string(n);
  r.answer = "answer";
  r.id = "id" + std::to_string(n);
  return r;
}

TEST(HistoryRecord, TheZipLineByteForByteAndBack) {
  EXPECT_EQ(history_line(zip_record()), zip_line);
  HistoryText text = read_history_text(zip_line);
  ASSERT_EQ(text.records.size(), 1u);
  EXPECT_EQ(text.records[0], zip_record());
  EXPECT_FALSE(text.lost);
  // A record without undo writes null and all ten keys.
  EXPECT_EQ(history_line(simple(1)),
            R"({"answer":"answer","at":1001,"brain":"","how":"","id":"id1","request":"request 1","steps":[],)"
            R"("took_ms":0,"undo":null,"undone":false})"
            "\n");
}

TEST(HistoryRecord, MakingCutsTextsAndDrawsAnId) {
  testing::FakePlatform platform;
  HistoryRecord r = new_history_record(platform, std::string(2500, 'r'), "ছ" + std::string(2100, 'a'),
                                       std::string(80, 'b'), "finished", 42);
  EXPECT_EQ(r.at, platform.unix_seconds);
  EXPECT_EQ(r.request, std::string(2000, 'r'));
  EXPECT_EQ(r.answer, "ছ" + std::string(1999, 'a'));  // characters, not bytes
  EXPECT_EQ(r.brain, std::string(60, 'b'));
  EXPECT_EQ(r.took_ms, 42u);
  EXPECT_EQ(r.id.size(), 16u);
  EXPECT_EQ(r.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(r.undo);
  std::array<std::uint8_t, 16> bytes{0x00, 0x1f, 0xa0, 0xff, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(history_id(bytes), "001fa0ff01020304");
  EXPECT_EQ(history_id(fail("no random numbers")), "");

  std::vector<std::string> steps(65, "step");
  steps[0] = std::string(400, 's');
  HistoryRecord with_steps = set_history_steps(r, steps);
  ASSERT_EQ(with_steps.steps.size(), 60u);
  EXPECT_EQ(with_steps.steps[0], std::string(300, 's'));
}

TEST(HistoryRecord, ReadingRules) {
  struct Row {
    const char* line;
    bool record;
    bool undo;
    bool lost;
  };
  const Row rows[] = {
      {R"({"at":-5,"request":"r"})", false, false, true},
      {R"({"at":1.5,"request":"r"})", false, false, true},
      {R"({"answer":"a"})", false, false, true},
      {R"({"at":1})", false, false, true},
      {R"({"at":1,"request":7})", false, false, true},
      {R"(["at",1])", false, false, true},
      {"{broken", false, false, true},
      {R"({"at":1,"request":"r","answer":7})", true, false, true},
      {R"({"at":1,"request":"r","steps":["a",3,"b"]})", true, false, true},
      {R"({"answer":"","at":1,"brain":"","how":"","id":"","request":"r","steps":[],"took_ms":0,"undo":)"
       R"({"files":[],"kind":"made"},"undone":false})",
       true, false, true},
      {R"({"answer":"","at":1,"brain":"","how":"","id":"","request":"r","steps":[],"took_ms":0,"undo":)"
       R"({"files":[],"kind":"made","looks":[]},"undone":false})",
       true, true, false},
      {R"({"at":1,"request":"r","undo":{"kind":"steps","steps":[{"kind":"steps","steps":[{"kind":"steps",)"
       R"("steps":[]}]}]}})",
       true, false, true},
  };
  for (const Row& row : rows) {
    HistoryText text = read_history_text(row.line);
    ASSERT_EQ(text.records.size(), row.record ? 1u : 0u) << row.line;
    if (row.record) EXPECT_EQ(text.records[0].undo.has_value(), row.undo) << row.line;
    EXPECT_EQ(text.lost, row.lost) << row.line;
  }

  auto one = [](const std::string& line) { return read_history_text(line).records.at(0); };
  EXPECT_EQ(one(R"({"at":1,"request":"r","answer":7})").answer, "");
  EXPECT_EQ(one(R"({"at":1,"request":"r","id":")" + std::string(50, 'i') + "\"}").id, std::string(40, 'i'));
  EXPECT_EQ(one(R"({"at":1,"request":"r","took_ms":-3,"undone":"yes"})").took_ms, 0u);
  EXPECT_EQ(one(R"({"at":1,"request":"r","steps":["a",3,"b"]})").steps, (std::vector<std::string>{"a", "b"}));
}

TEST(HistoryRecord, WindowsLineEndsAndALastLineWithoutOne) {
  const std::string line = history_line(simple(1));
  const std::string crlf = line.substr(0, line.size() - 1) + "\r\n" + history_line(simple(2));
  const std::string no_end = line + history_line(simple(2)).substr(0, line.size() - 1);
  EXPECT_EQ(read_history_text(crlf).records, (std::vector<HistoryRecord>{simple(1), simple(2)}));
  EXPECT_FALSE(read_history_text(crlf).lost);
  EXPECT_EQ(read_history_text(no_end).records.size(), 2u);
  EXPECT_FALSE(read_history_text("\n\n" + line + "\n").lost);
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  fs::path file(const char* name = "history.jsonl") const { return temp_.path() / "Sorvel" / name; }
  std::string lines_of(std::initializer_list<HistoryRecord> records) {
    std::string out;
    for (const HistoryRecord& r : records) out += history_line(r);
    return out;
  }

  testing::TempFolder temp_{"history"};
  HistoryStore store_;
};

TEST_F(HistoryStoreTest, PushKeepsTheNewest200AndClearDeletes) {
  ASSERT_FALSE(load_history(store_, file()));
  for (int i = 0; i < 201; ++i) push_history(store_, simple(i));
  std::string expected;
  for (int i = 1; i < 201; ++i) expected += history_line(simple(i));
  EXPECT_EQ(file_text(file()), expected);
  EXPECT_EQ(copy_history(store_).size(), 200u);

  // The next start reads them all back.
  HistoryStore again;
  ASSERT_FALSE(load_history(again, file()));
  EXPECT_EQ(copy_history(again), copy_history(store_));

  EXPECT_EQ(clear_history(store_), 200u);
  EXPECT_EQ(file_text(file()), "<missing>");
  EXPECT_EQ(clear_history(store_), 0u);
  EXPECT_EQ(fs::directory_iterator(file().parent_path()), fs::directory_iterator());
}

TEST_F(HistoryStoreTest, TheUndoneMarkAndTheSharedId) {
  ASSERT_FALSE(load_history(store_, file()));
  push_history(store_, simple(1));
  push_history(store_, zip_record());
  EXPECT_EQ(find_history_undo(store_, "0123456789abcdef"), zip_record());
  EXPECT_FALSE(find_history_undo(store_, ""));
  EXPECT_FALSE(mark_history_undone(store_, "nobody"));
  ASSERT_TRUE(mark_history_undone(store_, "0123456789abcdef"));
  HistoryRecord undone = zip_record();
  undone.undone = true;
  EXPECT_EQ(file_text(file()), lines_of({simple(1), undone}));

  set_shared_text(store_, "a");
  set_shared_text(store_, "b");
  EXPECT_EQ(take_shared_text(store_), "b");
  EXPECT_EQ(take_shared_text(store_), std::nullopt);
}

TEST_F(HistoryStoreTest, WhatReadingDroppedIsKeptAsideBeforeTheRewrite) {
  const std::string good = history_line(simple(1));
  const std::string causes[] = {
      good + "not json\n",
      good + R"({"at":2,"request":"no undo","undo":{"kind":"made","files":["/a"]}})"
             "\n",
      good + R"({"at":2,"request":")" + std::string(2001, 'x') + "\"}\n",
      good + R"({"at":2,"request":"extra","mood":"happy"})"
             "\n",
  };
  for (const std::string& old : causes) {
    fs::remove_all(file().parent_path());
    put_file(file(), old);
    HistoryStore store;
    ASSERT_FALSE(load_history(store, file()));
    push_history(store, simple(3));
    EXPECT_EQ(file_text(file("history.broken.jsonl")), old);
    const std::string now = file_text(file());
    EXPECT_TRUE(now.starts_with(good) && now.ends_with(history_line(simple(3)))) << now;
    // The rewrite holds only what Sorvel writes back: the next start finds
    // nothing more to keep aside.
    EXPECT_FALSE(read_history_text(now).lost);
    push_history(store, simple(4));
    EXPECT_FALSE(fs::exists(file("history.broken 2.jsonl")));
  }

  // A second broken file goes to the next free name.
  put_file(file(), "still not json\n");
  HistoryStore store;
  ASSERT_FALSE(load_history(store, file()));
  push_history(store, simple(5));
  EXPECT_EQ(file_text(file("history.broken 2.jsonl")), "still not json\n");
  EXPECT_EQ(file_text(file()), history_line(simple(5)));
}

TEST_F(HistoryStoreTest, AClearLeavesNoCopyBehind) {
  // Read with a line a rewrite would drop, and with a copy kept earlier.
  const std::string old = history_line(simple(1)) + "not json\n";
  put_file(file(), old);
  put_file(file("history.broken.jsonl"), history_line(simple(0)));
  ASSERT_FALSE(load_history(store_, file()));
  push_history(store_, simple(2));
  EXPECT_EQ(file_text(file("history.broken 2.jsonl")), old);
  EXPECT_EQ(clear_history(store_), 2u);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(file("history.broken.jsonl")));
  EXPECT_FALSE(fs::exists(file("history.broken 2.jsonl")));

  // A clear right after such a read does not set the file aside first.
  put_file(file(), old);
  HistoryStore fresh;
  ASSERT_FALSE(load_history(fresh, file()));
  EXPECT_EQ(clear_history(fresh), 1u);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(file("history.broken.jsonl")));
}

TEST_F(HistoryStoreTest, AFileChangedOnDiskIsKeptAside) {
  ASSERT_FALSE(load_history(store_, file()));
  push_history(store_, simple(1));
  // Someone else's edit, longer than what was there.
  const std::string theirs = history_line(simple(1)) + history_line(simple(9));
  put_file(file(), theirs);
  push_history(store_, simple(2));
  EXPECT_EQ(file_text(file("history.broken.jsonl")), theirs);
  EXPECT_EQ(file_text(file()), lines_of({simple(1), simple(2)}));
  // A file that appeared where none was is somebody's too.
  HistoryStore fresh;
  fs::remove_all(file().parent_path());
  ASSERT_FALSE(load_history(fresh, file()));
  put_file(file(), theirs);
  push_history(fresh, simple(3));
  EXPECT_EQ(file_text(file("history.broken.jsonl")), theirs);
  EXPECT_EQ(file_text(file()), lines_of({simple(3)}));
}

TEST_F(HistoryStoreTest, AnUnreadableFileIsNeverReplaced) {
  // A folder in the file's place cannot be read, also by root.
  fs::create_directories(file());
  auto said = load_history(store_, file());
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->starts_with("I could not read history.jsonl now (")) << *said;
  push_history(store_, simple(7));
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(clear_history(store_).error(), "I could not delete the history file.");
  EXPECT_EQ(copy_history(store_), (std::vector<HistoryRecord>{simple(7)}));

  // Once the file reads, its records come first and this run's follow.
  fs::remove_all(file());
  put_file(file(), lines_of({simple(1), simple(2)}));
  push_history(store_, simple(8));
  EXPECT_EQ(file_text(file()), lines_of({simple(1), simple(2), simple(7), simple(8)}));
  EXPECT_FALSE(fs::exists(file("history.broken.jsonl")));
}

TEST_F(HistoryStoreTest, WritersCopiersAndAClearerTogether) {
  ASSERT_FALSE(load_history(store_, file()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 40; ++i) push_history(store_, simple(t * 100 + i));
    });
  threads.emplace_back([this] {
    for (int i = 0; i < 20; ++i) (void)clear_history(store_);
  });
  threads.emplace_back([this] {
    for (int i = 0; i < 50; ++i) EXPECT_LE(copy_history(store_).size(), 200u);
  });
  for (auto& t : threads) t.join();
  std::string expected;
  for (const HistoryRecord& r : copy_history(store_)) expected += history_line(r);
  EXPECT_EQ(expected.empty() ? "<missing>" : expected, file_text(file()));
}

}  // namespace
}  // namespace sorvel

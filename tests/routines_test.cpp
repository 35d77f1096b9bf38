#include "routines.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_text;
using testing::put_file;

std::vector<json> steps_of(const char* text) {
  json all = json::parse(text);
  return {all.begin(), all.end()};
}

const std::vector<json> two_steps =
    steps_of(R"([{"action":"app","name":"notepad"},{"action":"keys","keys":"ctrl+n"}])");

TEST(Routines, NormalisingARequest) {
  EXPECT_EQ(normalise_request("Sorvel, open my notes!"), "open my notes");
  EXPECT_EQ(normalise_request("open   MY notes"), "open my notes");
  EXPECT_EQ(normalise_request("sorvel"), "");
  EXPECT_EQ(normalise_request("open sorvel"), "open sorvel");
  EXPECT_EQ(normalise_request("Sorvel, আমার নোট খোলো।"), "আমার নোট খোলো");
}

TEST(Routines, ReplayableSteps) {
  struct Row {
    const char* step;
    bool replayable;
  };
  const Row rows[] = {
      {R"({"action":"keys","keys":"ctrl+s"})", true},
      {R"({"action":"app","name":"notepad"})", true},
      {R"({"action":"website","url":"https://example.org"})", true},
      {R"({"action":"wait","seconds":1})", true},
      {R"({"action":"click","name":"Save"})", true},
      {R"({"action":"click","x":0.5,"y":0.5})", false},
      {R"({"action":"click","x":0.5})", false},
      {R"({"action":"keys","text":"hello"})", false},
      {R"({"action":"type","keys":"a"})", false},
      {R"({"action":"Keys"})", false},
      {R"({"action":7})", false},
      {R"({"keys":"ctrl+s"})", false},
      {R"(["action","keys"])", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(is_replayable_step(json::parse(row.step)), row.replayable) << row.step;
}

TEST(Routines, TheFileIsPrettyRawUtf8WithoutAFinalNewline) {
  const std::vector<Routine> routines{
      {"notepad", "আমার নোট খোলো", steps_of(R"([{"keys":"ctrl+n","action":"keys"}])")}};
  EXPECT_EQ(routines_text(routines),
            "[\n"
            "  {\n"
            "    \"app\": \"notepad\",\n"
            "    \"request\": \"আমার নোট খোলো\",\n"
            "    \"steps\": [\n"
            "      {\n"
            "        \"action\": \"keys\",\n"
            "        \"keys\": \"ctrl+n\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "]");
  EXPECT_EQ(routines_text({}), "[]");
  RoutinesText back = read_routines_text(routines_text(routines));
  EXPECT_EQ(back.routines, routines);
  EXPECT_FALSE(back.lost);
}

TEST(Routines, ReadingElements) {
  struct Row {
    const char* element;
    bool reads;
  };
  const Row rows[] = {
      {R"({"app":"Notepad","request":"Sorvel, Open!","steps":[{"action":"keys"}]})", true},
      {R"({"app":3,"request":"open","steps":[{"action":"keys"}]})", false},
      {R"({"app":"notepad","steps":[{"action":"keys"}]})", false},
      {R"({"app":"notepad","request":"open","steps":[]})", false},
      {R"({"app":"notepad","request":"open","steps":[{"action":"click","x":1}]})", false},
      {R"({"app":"notepad","request":"open","steps":{"action":"keys"}})", false},
      {R"("notepad")", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(read_saved_steps(json::parse(row.element)).has_value(), row.reads) << row.element;
  auto read = read_saved_steps(json::parse(rows[0].element));
  EXPECT_EQ(read->app, "notepad");
  EXPECT_EQ(read->request, "open");
  json thirty = json::array();
  for (int i = 0; i < 31; ++i) thirty.push_back({{"action", "wait"}});
  EXPECT_FALSE(read_saved_steps({{"app", "a"}, {"request", "b"}, {"steps", thirty}}));
  thirty.erase(thirty.begin());
  EXPECT_TRUE(read_saved_steps({{"app", "a"}, {"request", "b"}, {"steps", thirty}}));
}

class RoutineStoreTest : public ::testing::Test {
 protected:
  fs::path file(const char* name = "saved-steps.json") const { return temp_.path() / "Sorvel" / name; }
  bool keep(const char* app, const char* request, const std::vector<json>& steps = two_steps) {
    if (!record_steps(store_, app, request, steps)) return false;
    auto kept = keep_pending_steps(store_);
    return kept && kept->written;
  }

  testing::TempFolder temp_{"routines"};
  RoutineStore store_;
};

TEST_F(RoutineStoreTest, RecordKeepFindDeleteForget) {
  ASSERT_FALSE(load_routines(store_, file()));
  EXPECT_FALSE(record_steps(store_, "notepad", "sorvel", two_steps));
  EXPECT_FALSE(record_steps(store_, "notepad", "open", {}));
  EXPECT_FALSE(record_steps(store_, "notepad", "open", steps_of(R"([{"action":"click","x":1,"y":2}])")));
  EXPECT_FALSE(keep_pending_steps(store_));

  // A second recording replaces the first waiting one.
  ASSERT_TRUE(record_steps(store_, "Notepad", "Open my notes", steps_of(R"([{"action":"wait"}])")));
  ASSERT_TRUE(record_steps(store_, "Notepad", "Open my notes", two_steps));
  auto kept = keep_pending_steps(store_);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->routine, (Routine{"notepad", "open my notes", two_steps}));
  EXPECT_TRUE(kept->written);
  EXPECT_FALSE(keep_pending_steps(store_));

  EXPECT_EQ(find_routine(store_, "Notepad", "Open My Notes."),
            (Routine{"notepad", "open my notes", two_steps}));
  EXPECT_FALSE(find_routine(store_, "wordpad", "open my notes"));

  // Keeping the same app and request again moves it to the end.
  ASSERT_TRUE(keep("paint", "draw"));
  ASSERT_TRUE(keep("notepad", "open my notes"));
  EXPECT_EQ(list_routines(store_).back().app, "notepad");
  EXPECT_EQ(file_text(file()), routines_text(list_routines(store_)));
  EXPECT_EQ(list_routines(store_).size(), 2u);

  EXPECT_TRUE(delete_routine(store_, "PAINT", "Sorvel draw"));
  EXPECT_EQ(list_routines(store_).size(), 1u);
  EXPECT_EQ(file_text(file()), routines_text(list_routines(store_)));

  ASSERT_TRUE(record_steps(store_, "notepad", "waiting", two_steps));
  ForgottenRoutines forgotten = forget_all_routines(store_);
  EXPECT_EQ(forgotten.count, 1u);
  EXPECT_TRUE(forgotten.written);
  EXPECT_FALSE(keep_pending_steps(store_));
  EXPECT_EQ(file_text(file()), "[]");
}

TEST_F(RoutineStoreTest, AHundredAreKeptButALongerFileStaysAsLong) {
  std::vector<Routine> many;
  for (int i = 0; i < 105; ++i) many.push_back({"app", "request " + std::to_string(i), two_steps});
  put_file(file(), routines_text(many));
  ASSERT_FALSE(load_routines(store_, file()));
  EXPECT_EQ(list_routines(store_).size(), 105u);
  ASSERT_TRUE(keep("app", "one more"));
  auto now = list_routines(store_);
  ASSERT_EQ(now.size(), 105u);
  EXPECT_EQ(now.front().request, "request 1");
  EXPECT_EQ(now.back().request, "one more");
}

TEST_F(RoutineStoreTest, WhatReadingDroppedIsKeptAsideBeforeTheRewrite) {
  const std::string good = R"({"app":"notepad","request":"open","steps":[{"action":"keys"}]})";
  const std::string causes[] = {
      "[" + good + R"(,{"app":7,"request":"x","steps":[{"action":"keys"}]}])",
      "{\"not\": \"an array\"}",
      "[" + good + R"(,{"app":"Paint","request":"Draw!","steps":[{"action":"keys"}]}])",
      "[" + good + R"(,{"app":"paint","request":"draw","steps":[{"action":"keys"}],"note":"mine"}])",
  };
  for (const std::string& old : causes) {
    fs::remove_all(file().parent_path());
    put_file(file(), old);
    RoutineStore store;
    ASSERT_FALSE(load_routines(store, file()));
    ASSERT_TRUE(record_steps(store, "word", "write", two_steps));
    ASSERT_TRUE(keep_pending_steps(store)->written);
    EXPECT_EQ(file_text(file("saved-steps.broken.json")), old);
    EXPECT_EQ(file_text(file()), routines_text(list_routines(store)));
    ASSERT_TRUE(record_steps(store, "word", "print", two_steps));
    ASSERT_TRUE(keep_pending_steps(store)->written);
    EXPECT_FALSE(fs::exists(file("saved-steps.broken 2.json")));
  }
  // Sorvel's own file is never set aside; a changed one is.
  RoutineStore store;
  fs::remove_all(file().parent_path());
  ASSERT_FALSE(load_routines(store, file()));
  ASSERT_TRUE(keep("a", "b"));
  ASSERT_TRUE(keep("a", "c"));
  EXPECT_FALSE(fs::exists(file("saved-steps.broken.json")));
  const std::string theirs = routines_text({{"hand", "edit", two_steps}});
  put_file(file(), theirs);
  ASSERT_TRUE(record_steps(store, "a", "d", two_steps));
  ASSERT_TRUE(keep_pending_steps(store)->written);
  EXPECT_EQ(file_text(file("saved-steps.broken.json")), theirs);
}

TEST_F(RoutineStoreTest, ForgettingAllLeavesNoCopyBehind) {
  const std::string good = R"({"app":"notepad","request":"open","steps":[{"action":"keys"}]})";
  const std::string old =
      "[" + good + R"(,{"app":"paint","request":"draw","steps":[{"action":"keys"}],"note":"mine"}])";
  put_file(file(), old);
  put_file(file("saved-steps.broken 3.json"), "[]");
  ASSERT_FALSE(load_routines(store_, file()));
  ForgottenRoutines forgotten = forget_all_routines(store_);
  EXPECT_TRUE(forgotten.written);
  EXPECT_EQ(forgotten.count, 2u);
  EXPECT_EQ(forgotten.copies_left, "");
  EXPECT_EQ(file_text(file()), "[]");
  EXPECT_FALSE(fs::exists(file("saved-steps.broken.json")));
  EXPECT_FALSE(fs::exists(file("saved-steps.broken 3.json")));
}

TEST_F(RoutineStoreTest, AnUnreadableFileIsNeverReplaced) {
  fs::create_directories(file());
  ASSERT_TRUE(load_routines(store_, file()));
  ASSERT_TRUE(record_steps(store_, "notepad", "open", two_steps));
  auto kept = keep_pending_steps(store_);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->written);
  EXPECT_FALSE(forget_all_routines(store_).written);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(list_routines(store_).size(), 1u);

  fs::remove_all(file());
  const std::vector<Routine> old{{"paint", "draw", two_steps},
                                 {"notepad", "open", steps_of(R"([{"action":"wait"}])")}};
  put_file(file(), routines_text(old));
  ASSERT_TRUE(keep("word", "write"));
  // The file's routines first; this run's follow and win for the same app and
  // request.
  EXPECT_EQ(list_routines(store_),
            (std::vector<Routine>{
                {"paint", "draw", two_steps}, {"notepad", "open", two_steps}, {"word", "write", two_steps}}));
  EXPECT_EQ(file_text(file()), routines_text(list_routines(store_)));
}

TEST_F(RoutineStoreTest, KeepersDeletersAndReadersTogether) {
  ASSERT_FALSE(load_routines(store_, file()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) {
        (void)record_steps(store_, "app" + std::to_string(t), "request " + std::to_string(i % 7), two_steps);
        (void)keep_pending_steps(store_);
      }
    });
  threads.emplace_back([this] {
    for (int i = 0; i < 20; ++i) (void)delete_routine(store_, "app1", "request " + std::to_string(i % 7));
  });
  threads.emplace_back([this] {
    for (int i = 0; i < 40; ++i) (void)find_routine(store_, "app2", "request 3");
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(file_text(file()), routines_text(list_routines(store_)));
}

}  // namespace
}  // namespace sorvel

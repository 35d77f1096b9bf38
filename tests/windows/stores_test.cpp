// The stores' files against the real system (Wine): a file another program
// holds open is neither overwritten nor taken for an empty one.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "history.h"
#include "instant/action_record.h"
#include "memory.h"
#include "safe_file.h"
#include "support/file_text.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "system/windows/unique_handle.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;

// Held the way an editor or a backup tool may hold it: nobody else may read,
// write or move it while the handle is open.
UniqueHandle hold_without_sharing(const fs::path& path) {
  return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Held the way an indexer, a virus check or a sync tool holds it: others may
// read and write it, not move or delete it, so a save cannot rename over it.
UniqueHandle hold_against_replacing(const fs::path& path) {
  return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
}

HistoryRecord simple(int n) {
  HistoryRecord r;
  r.at = 1000 + static_cast<std::uint64_t>(n);
  r.request = "request " + std::to_string(n);
  r.id = "id" + std::to_string(n);
  return r;
}

TEST(WindowsStoresTest, AHistoryHeldOpenIsKeptAndJoinedLater) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"history.jsonl";
  const std::string old = history_line(simple(1)) + history_line(simple(2));
  put_file(file, old);
  HistoryStore store;
  {
    UniqueHandle held = hold_without_sharing(file);
    ASSERT_TRUE(held);
    auto said = load_history(store, file);
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->starts_with("I could not read history.jsonl now (")) << *said;
    push_history(store, simple(3));
    EXPECT_EQ(clear_history(store).error(), "I could not delete the history file.");
  }
  EXPECT_EQ(file_text(file), old);
  push_history(store, simple(4));
  EXPECT_EQ(file_text(file), old + history_line(simple(3)) + history_line(simple(4)));
  EXPECT_FALSE(fs::exists(temp.path() / L"history.broken.jsonl"));
}

TEST(WindowsStoresTest, AMemoryHeldOpenShowsNothingAndRefusesWrites) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"memory.md";
  const std::string old = memory_text({"I like tea"});
  put_file(file, old);
  MemoryStore store(file);
  {
    UniqueHandle held = hold_without_sharing(file);
    ASSERT_TRUE(held);
    EXPECT_TRUE(list_memory_facts(store).empty());
    std::lock_guard guard(store.lock);
    load_memory(store, store.facts);
    store.facts.push_back("my folder is D:\\Work");
    EXPECT_EQ(save_memory(store, store.facts).error(), "I could not write the memory file.");
  }
  EXPECT_EQ(file_text(file), old);
  EXPECT_EQ(list_memory_facts(store), (std::vector<std::string>{"I like tea"}));
}

TEST(WindowsStoresTest, ASaveOverAFileInUseFailsCleanlyAndTheNextSucceeds) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"saved-steps.json";
  put_file(file, "[]");
  {
    // Others may read and write, not move or delete it.
    UniqueHandle held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(save_file_safely(file, "[1]"));
    EXPECT_EQ(file_text(file), "[]");
  }
  ASSERT_TRUE(save_file_safely(file, "[2]"));
  EXPECT_EQ(file_text(file), "[2]");
}

TEST(WindowsStoresTest, ABriefHoldIsWaitedOut) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"settings.toml";
  put_file(file, "speak = \"on\"\n");
  UniqueHandle held = hold_against_replacing(file);
  ASSERT_TRUE(held);
  std::jthread release([&held] {
    Sleep(300);
    held.reset();
  });
  ASSERT_TRUE(save_file_safely(file, "speak = \"off\"\n"));
  EXPECT_EQ(file_text(file), "speak = \"off\"\n");
}

TEST(WindowsStoresTest, AHistoryWriteAHoldStopsWaitsIsToldOnceAndLandsLater) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"history.jsonl";
  put_file(file, history_line(simple(1)));
  HistoryStore store;
  ASSERT_FALSE(load_history(store, file));
  std::vector<std::string> told;
  store.file.tell = [&told](const std::string& line) { told.push_back(line); };
  {
    UniqueHandle held = hold_against_replacing(file);
    ASSERT_TRUE(held);
    push_history(store, simple(2));
    push_history(store, simple(3));
    EXPECT_EQ(file_text(file), history_line(simple(1)));
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("I could not write history.jsonl now (")) << told[0];
  EXPECT_TRUE(told[0].ends_with("), so I keep the change and write it at the next chance.")) << told[0];
  push_history(store, simple(4));
  EXPECT_EQ(file_text(file), history_line(simple(1)) + history_line(simple(2)) + history_line(simple(3)) +
                                 history_line(simple(4)));
  EXPECT_FALSE(fs::exists(temp.path() / L"history.broken.jsonl"));
  EXPECT_EQ(told.size(), 1u);
}

TEST(WindowsStoresTest, AMemoryWriteAHoldStopsIsKeptAndWrittenAtTheNextLook) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"memory.md";
  put_file(file, memory_text({"I like tea"}));
  MemoryStore store(file);
  int told = 0;
  store.file.tell = [&told](const std::string&) { ++told; };
  const std::vector<std::string> both{"I like tea", "My folder is D:\\Work"};
  {
    UniqueHandle held = hold_against_replacing(file);
    ASSERT_TRUE(held);
    {
      std::lock_guard guard(store.lock);
      load_memory(store, store.facts);
      store.facts.push_back(both[1]);
      EXPECT_TRUE(save_memory(store, store.facts));
    }
    // Read again while still held: the kept change, not the old file.
    EXPECT_EQ(list_memory_facts(store), both);
    EXPECT_EQ(file_text(file), memory_text({"I like tea"}));
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(list_memory_facts(store), both);
  EXPECT_EQ(file_text(file), memory_text(both));
}

TEST(WindowsStoresTest, AClearSaysSoWhenAKeptCopyCannotGo) {
  testing::TempFolder temp("stores");
  const fs::path file = temp.path() / L"history.jsonl", copy = temp.path() / L"history.broken.jsonl";
  put_file(file, history_line(simple(1)));
  put_file(copy, history_line(simple(0)));
  HistoryStore store;
  ASSERT_FALSE(load_history(store, file));
  {
    UniqueHandle held = hold_without_sharing(copy);
    ASSERT_TRUE(held);
    auto cleared = clear_history(store);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(),
              "I could not delete the kept copy history.broken.jsonl, so a copy of what I cleared is still "
              "there.");
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(copy_history(store).empty());
  EXPECT_EQ(file_text(copy), history_line(simple(0)));
}

TEST(WindowsStoresTest, AKeptCopyNeverReplacesAnother) {
  testing::TempFolder temp("stores");
  put_file(temp.path() / L"a.txt", "new");
  put_file(temp.path() / L"b.txt", "old");
  EXPECT_FALSE(move_file_new_name(temp.path() / L"a.txt", temp.path() / L"b.txt"));
  EXPECT_EQ(file_text(temp.path() / L"b.txt"), "old");
  auto aside = set_aside_file(temp.path() / L"a.txt");
  ASSERT_TRUE(aside);
  EXPECT_EQ(*aside, temp.path() / L"a.broken.txt");
  put_file(temp.path() / L"a.txt", "newer");
  EXPECT_EQ(set_aside_file(temp.path() / L"a.txt").value(), temp.path() / L"a.broken 2.txt");
  EXPECT_EQ(file_text(temp.path() / L"a.broken.txt"), "new");
  EXPECT_EQ(file_text(temp.path() / L"a.broken 2.txt"), "newer");
}

TEST(WindowsStoresTest, APathWithAnUnpairedSurrogateIsWrittenWithAReplacement) {
  const fs::path odd(
      std::wstring(L"C:\\a\xD800"
                   L"b.txt"));
  EXPECT_EQ(path_to_utf8(odd),
            "C:\\a\xEF\xBF\xBD"
            "b.txt");
  FileActionRecord record{FileChange{FileChange::Kind::Trashed, {}, {odd}, {}}, {}};
  EXPECT_EQ(action_undo_json(record).dump(),
            "{\"files\":[\"C:\\\\a\xEF\xBF\xBD"
            "b.txt\"],\"kind\":\"trashed\"}");
  HistoryRecord with_undo = simple(1);
  with_undo.undo = record;
  EXPECT_NE(history_line(with_undo).find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace sorvel

// The stores' files against the real system (Wine): a file another program
// holds open is neither overwritten nor taken for an empty one.
#include <gtest/gtest.h>
#include <windows.h>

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

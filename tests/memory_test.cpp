#include "memory.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/file_text.h"
#include "support/temp_folder.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;

const std::string header =
    "# Sorvel's memory: what you asked it to remember, one fact per line.\n"
    "# Edit or delete freely. Never write passwords here.\n"
    "\n";

TEST(MemoryFile, WrittenAsThePersonSeesIt) {
  EXPECT_EQ(memory_text({"my work folder is D:\\Work", "I like tea"}),
            header + "- my work folder is D:\\Work\n- I like tea\n");
}

TEST(MemoryFile, ReadingLines) {
  struct Row {
    std::string line;
    std::optional<std::string> fact;
  };
  const Row rows[] = {
      {"- a short fact", "a short fact"},
      {"   *  the fact by hand   ", "the fact by hand"},
      {"no bullet at all", "no bullet at all"},
      {"two\twords", "two words"},
      {"-", std::nullopt},
      {"   ", std::nullopt},
      {"# a comment", std::nullopt},
      {"-- two dashes", "- two dashes"},
      {"- \xE2\x80\x8F"
       "mark\x01"
       "s",
       "mark s"},
      {"- " + std::string(250, 'x'), std::string(200, 'x')},
  };
  for (const Row& row : rows) {
    MemoryLines lines{row.line};
    EXPECT_EQ(next_memory_line(lines), row.fact) << row.line;
  }
  const std::string text = header + "- one\r\n\n# note\n* two\n-\nthree";
  MemoryLines several{text};
  std::vector<std::string> facts;
  while (auto fact = next_memory_line(several)) facts.push_back(*fact);
  EXPECT_EQ(facts, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(MemoryFile, AHundredFactsAreRead) {
  std::string text = header;
  for (int i = 0; i < 120; ++i) text += "- fact " + std::to_string(i) + "\n";
  MemoryText read = read_memory_text(text);
  ASSERT_EQ(read.facts.size(), 100u);
  EXPECT_EQ(read.facts.back(), "fact 99");
  EXPECT_TRUE(read.lost);
  EXPECT_FALSE(read_memory_text(memory_text(read.facts)).lost);
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  fs::path file(const char* name = "memory.md") const { return temp_.path() / "Sorvel" / name; }
  testing::TempFolder temp_{"memory"};
  MemoryStore store_{file()};
};

TEST_F(MemoryStoreTest, EveryOperationReadsTheFileFirst) {
  EXPECT_TRUE(list_memory_facts(store_).empty());
  put_file(file(), header + "- one\n- two\n- three\n");
  EXPECT_EQ(list_memory_facts(store_), (std::vector<std::string>{"one", "two", "three"}));
  // A hand edit between two operations is what the next one works on.
  put_file(file(), header + "- one\n* two\nfour\n");
  EXPECT_EQ(forget_memory_fact(store_, "two"), Forgotten::Removed);
  EXPECT_EQ(file_text(file()), header + "- one\n- four\n");
  EXPECT_EQ(forget_memory_fact(store_, "three"), Forgotten::NotThere);
  EXPECT_EQ(forget_memory_fact(store_, "one"), Forgotten::Removed);
  EXPECT_EQ(forget_memory_fact(store_, "four"), Forgotten::Removed);
  EXPECT_EQ(file_text(file()), "<missing>");
  EXPECT_EQ(forget_all_memory(store_), 0u);

  put_file(file(), header + "- one\n- two\n");
  EXPECT_EQ(forget_all_memory(store_), 2u);
  EXPECT_EQ(file_text(file()), "<missing>");
  EXPECT_EQ(fs::directory_iterator(file().parent_path()), fs::directory_iterator());
}

TEST_F(MemoryStoreTest, TheRememberCommandsWayIn) {
  std::lock_guard guard(store_.lock);
  load_memory(store_, store_.facts);
  store_.facts.push_back("I like tea");
  ASSERT_TRUE(save_memory(store_, store_.facts));
  EXPECT_EQ(file_text(file()), header + "- I like tea\n");
}

TEST_F(MemoryStoreTest, WhatReadingDroppedIsKeptAsideBeforeTheRewrite) {
  std::string many = header;
  for (int i = 0; i < 101; ++i) many += "- fact " + std::to_string(i) + "\n";
  const std::string causes[] = {
      header + "- caf\xE9\n- keep me\n",
      many,
      header + "- " + std::string(201, 'y') + "\n- keep me\n",
      header + "# my own note\n- keep me\n- stay\n",
  };
  for (const std::string& old : causes) {
    fs::remove_all(file().parent_path());
    put_file(file(), old);
    MemoryStore store(file());
    const std::size_t count = list_memory_facts(store).size();
    ASSERT_EQ(forget_memory_fact(store, "keep me"), count == 100 ? Forgotten::NotThere : Forgotten::Removed);
    if (count == 100) ASSERT_EQ(forget_memory_fact(store, "fact 0"), Forgotten::Removed);
    EXPECT_EQ(file_text(file("memory.broken.md")), old);
    const std::string now = file_text(file());
    EXPECT_TRUE(now.starts_with(header)) << old;
    EXPECT_FALSE(read_memory_text(now).lost) << now;
  }
  // A file mended by hand after a look is not kept aside any more.
  fs::remove_all(file().parent_path());
  put_file(file(), header + "# mine\n- a\n- b\n");
  EXPECT_EQ(list_memory_facts(store_).size(), 2u);
  put_file(file(), header + "- a\n- b\n");
  EXPECT_EQ(forget_memory_fact(store_, "a"), Forgotten::Removed);
  EXPECT_FALSE(fs::exists(file("memory.broken.md")));
  // Forgetting all leaves no copy behind: neither of the file as it is nor
  // one kept aside before, which holds facts too.
  put_file(file(), header + "# mine\n- a\n");
  put_file(file("memory.broken 2.md"), header + "- an older fact\n");
  EXPECT_EQ(forget_all_memory(store_), 1u);
  EXPECT_FALSE(fs::exists(file("memory.broken.md")));
  EXPECT_FALSE(fs::exists(file("memory.broken 2.md")));
  EXPECT_EQ(file_text(file()), "<missing>");
}

TEST_F(MemoryStoreTest, AnUnreadableFileShowsNothingAndRefusesWrites) {
  fs::create_directories(file());
  EXPECT_TRUE(list_memory_facts(store_).empty());
  {
    std::lock_guard guard(store_.lock);
    load_memory(store_, store_.facts);
    store_.facts.push_back("new fact");
    EXPECT_EQ(save_memory(store_, store_.facts).error(), "I could not write the memory file.");
  }
  EXPECT_EQ(forget_all_memory(store_).error(), "I could not change the memory file.");
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(MemoryStoreTest, RememberersAndForgettersTogether) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        std::lock_guard guard(store_.lock);
        load_memory(store_, store_.facts);
        store_.facts.push_back("fact " + std::to_string(t) + " " + std::to_string(i));
        EXPECT_TRUE(save_memory(store_, store_.facts));
      }
    });
  threads.emplace_back([this] {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(forget_memory_fact(store_, "fact 0 " + std::to_string(i)));
  });
  for (auto& t : threads) t.join();
  const std::vector<std::string> facts = list_memory_facts(store_);
  // Each read-change-write held the lock, so no remembered fact was lost to
  // another's write.
  EXPECT_GE(facts.size(), 50u);
  EXPECT_EQ(file_text(file()), facts.empty() ? "<missing>" : memory_text(facts));
}

TEST(MemoryStore, WithoutADataFolderNothingIsWritten) {
  MemoryStore store;
  std::lock_guard guard(store.lock);
  EXPECT_TRUE(save_memory(store, {"a"}));
}

}  // namespace
}  // namespace sorvel

#pragma once
// The remembered facts, kept in memory.md, a plain file the person may edit
// by hand: every operation reads it again before it acts, so a hand edit is
// never overwritten by an older list.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "store_file.h"

namespace sorvel {

inline constexpr std::size_t memory_facts_limit = 100;
inline constexpr std::size_t memory_fact_chars = 200;

struct MemoryStore {
  MemoryStore() = default;
  explicit MemoryStore(std::optional<std::filesystem::path> path);

  std::optional<std::filesystem::path> path;
  // The facts in file order and the file, under `lock`; every operation
  // holds it from its read of the file to its end.
  std::mutex lock;
  std::vector<std::string> facts;
  StoreFile file;
  // What the last read found: the file could not be read (no fact is shown
  // and nothing is written), or it held what a rewrite would drop.
  bool unreadable = false;
};

// The lines of a memory.md text, walked by next_memory_line.
struct MemoryLines {
  std::string_view text;
  std::size_t pos = 0;
};

// The next fact of the remaining lines; none at the end.
std::optional<std::string> next_memory_line(MemoryLines& lines);

// The file's text for these facts.
std::string memory_text(const std::vector<std::string>& facts);

struct MemoryText {
  std::vector<std::string> facts;
  bool lost = false;  // the text held what a rewrite would not write back
};
MemoryText read_memory_text(std::string_view text);

// Reads memory.md into the facts. The caller holds the lock.
void load_memory(MemoryStore& store, std::vector<std::string>& facts);

// Writes memory.md from the facts (deletes it with none). The caller holds
// the lock.
[[nodiscard]] Done save_memory(MemoryStore& store, const std::vector<std::string>& facts);

std::vector<std::string> list_memory_facts(MemoryStore& store);

enum class Forgotten { Removed, NotThere };
[[nodiscard]] Result<Forgotten> forget_memory_fact(MemoryStore& store, std::string_view text);

// Removes every fact and deletes the file with the copies kept aside of it;
// gives how many there were, or the sentence of a delete that failed.
[[nodiscard]] Result<std::size_t> forget_all_memory(MemoryStore& store);

}  // namespace sorvel

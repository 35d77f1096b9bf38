#include "memory.h"

#include <algorithm>

#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view header_first =
    "# Sorvel's memory: what you asked it to remember, one fact per line.";
constexpr std::string_view header_second = "# Edit or delete freely. Never write passwords here.";
constexpr std::string_view write_failed = "I could not write the memory file.";
constexpr std::string_view change_failed = "I could not change the memory file.";
// The file is read for every operation and every prompt; far above 100
// facts of 200 characters.
constexpr std::size_t file_limit = 1u << 20;

std::optional<std::string_view> next_line(MemoryLines& lines) {
  if (lines.pos >= lines.text.size()) return std::nullopt;
  std::size_t end = lines.text.find('\n', lines.pos);
  if (end == std::string_view::npos) end = lines.text.size();
  std::string_view line = lines.text.substr(lines.pos, end - lines.pos);
  lines.pos = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One line as a fact, and whether reading it dropped or cut something.
struct LineFact {
  std::optional<std::string> fact;
  bool lost = false;
};

LineFact read_line(std::string_view line) {
  std::string_view rest = trim(line);
  if (rest.empty()) return {};
  if (rest.front() == '#') return {std::nullopt, rest != header_first && rest != header_second};
  if (rest.front() == '-' || rest.front() == '*') rest.remove_prefix(1);
  std::string clean = clean_fact_text(rest);
  std::string fact = first_chars(clean, memory_fact_chars);
  const bool cut = fact.size() != clean.size();
  if (fact.empty()) return {};
  return {std::move(fact), cut};
}

}  // namespace

MemoryStore::MemoryStore(std::optional<std::filesystem::path> path)
    : path(path), file(std::move(path), file_limit) {}

std::optional<std::string> next_memory_line(MemoryLines& lines) {
  while (auto line = next_line(lines))
    if (auto fact = read_line(*line).fact) return fact;
  return std::nullopt;
}

std::string memory_text(const std::vector<std::string>& facts) {
  std::string out;
  out += header_first;
  out += '\n';
  out += header_second;
  out += "\n\n";
  for (const std::string& fact : facts) out += "- " + fact + "\n";
  return out;
}

MemoryText read_memory_text(std::string_view text) {
  MemoryText out;
  out.lost = !is_valid_utf8(text);
  MemoryLines lines{text};
  while (auto line = next_line(lines)) {
    LineFact read = read_line(*line);
    if (read.lost) out.lost = true;
    if (!read.fact) continue;
    if (out.facts.size() == memory_facts_limit) {
      out.lost = true;  // fact lines after the 100th are not read
      break;
    }
    out.facts.push_back(std::move(*read.fact));
  }
  return out;
}

void load_memory(MemoryStore& store, std::vector<std::string>& facts) {
  if (!store.path) return;
  StoreRead read = store.file.read();
  store.unreadable = read.kind == StoreRead::Kind::Unreadable;
  if (store.unreadable) {
    facts.clear();
    return;
  }
  MemoryText text = read_memory_text(read.bytes);
  // Past the size limit the rest counts as dropped (StoreFile keeps the copy
  // due by itself).
  if (text.lost) store.file.keep_copy_before_rewrite();
  facts = std::move(text.facts);
}

Done save_memory(MemoryStore& store, const std::vector<std::string>& facts) {
  if (!store.path) return done();
  if (store.unreadable) return fail(std::string(facts.empty() ? change_failed : write_failed));
  if (facts.empty()) {
    if (!store.file.remove()) return fail(std::string(change_failed));
    return done();
  }
  if (!store.file.write(memory_text(facts))) return fail(std::string(write_failed));
  return done();
}

std::vector<std::string> list_memory_facts(MemoryStore& store) {
  std::lock_guard guard(store.lock);
  load_memory(store, store.facts);
  return store.facts;
}

Result<Forgotten> forget_memory_fact(MemoryStore& store, std::string_view text) {
  std::lock_guard guard(store.lock);
  load_memory(store, store.facts);
  auto it = std::find(store.facts.begin(), store.facts.end(), text);
  if (it == store.facts.end()) return Forgotten::NotThere;
  store.facts.erase(it);
  if (Done saved = save_memory(store, store.facts); !saved) return fail(saved.error());
  return Forgotten::Removed;
}

Result<std::size_t> forget_all_memory(MemoryStore& store) {
  std::lock_guard guard(store.lock);
  load_memory(store, store.facts);
  const std::size_t count = store.facts.size();
  store.facts.clear();
  if (!store.path) return count;
  if (store.unreadable || !store.file.clear_remove()) return fail(std::string(change_failed));
  // A copy kept aside at an earlier rewrite holds facts too.
  if (auto left = store.file.remove_kept_copies(); !left.empty()) return fail(copies_left_sentence(left));
  return count;
}

}  // namespace sorvel

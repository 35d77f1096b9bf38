#pragma once
// "remember that ...", "forget ...", "what do you remember": the facts of
// memory.md, answered without a brain.
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

struct RequestContext;
struct MemoryStore;

struct MemoryCommand {
  enum class Kind { Remember, Forget, Show };
  Kind kind = Kind::Show;
  std::string text;  // the fact to keep, or the words of the facts to forget
  bool operator==(const MemoryCommand&) const = default;
};

std::optional<MemoryCommand> parse_memory_command(std::string_view request);

// What a command answered, and whether it did what was asked.
struct MemoryAnswer {
  std::string text;
  bool refused = false;
};

// Each gives none when the request turns out not to be a memory command.
MemoryAnswer remember_fact(MemoryStore& store, std::string_view fact);
std::optional<MemoryAnswer> forget_facts(MemoryStore& store, std::string_view words);
MemoryAnswer show_memory(MemoryStore& store);

// The memory stage of the request handler: true when it took the request.
bool run_memory_command(RequestContext& context, std::string_view request);

}  // namespace sorvel

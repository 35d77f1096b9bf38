#pragma once
// The two blocks of a brain's request text that carry what came before: the
// task left unfinished just before this request, and the facts the person
// asked Sorvel to remember.
#include <optional>
#include <string>

#include "brain/sessions.h"

namespace sorvel {

struct MemoryStore;

// How many characters of the unfinished task's request the block quotes.
inline constexpr std::size_t previous_request_chars = 300;

// The unfinished task, its outcome and its done steps, and how to go on.
std::string previous_task_context(const PreviousTask& task);

// The remembered facts that are not private, each as a JSON string; none when
// no such fact is left. The facts are read anew from the store's file.
std::optional<std::string> memory_prompt_block(MemoryStore& memory);

}  // namespace sorvel

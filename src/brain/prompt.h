#pragma once
// What every brain turn is told before its request: who Sorvel is and how it
// answers, then either how to work the computer or that it cannot yet. The
// text is the same for every request, so kept sessions can be reused while
// it stays equal.
#include <string>
#include <string_view>

namespace sorvel {

// Five lines, each ending with a line feed.
extern const std::string_view system_prompt_head;
// For turns that may not act; no line feed at its end.
extern const std::string_view cannot_act_line;
// For turns that may act: 21 lines, no line feed after the last.
extern const std::string_view acting_rules;

// The head and the acting rules when the turn may act, else the head and the
// cannot-act line.
std::string build_system_prompt(bool may_act);

}  // namespace sorvel

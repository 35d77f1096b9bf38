#pragma once
// The words of a Windows command line, split and quoted by the rules of the
// Microsoft C run-time, so what one side quotes the other splits back exactly.
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// Splits a whole command line. The first word (the program) follows the
// simpler rule Windows uses for it: quotes delimit, backslashes are literal.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// Quotes one argument so that split_command_line gives it back unchanged.
std::u16string quote_argument(std::u16string_view arg);

// A program and its arguments as one command line.
std::u16string join_command_line(std::u16string_view program, const std::vector<std::u16string>& args);

}  // namespace sorvel

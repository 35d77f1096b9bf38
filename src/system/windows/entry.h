#pragma once
// What main needs of Windows: the command line's words and the console.
#include <memory>
#include <string>
#include <vector>

#include "console.h"

namespace sorvel {

// The process's command line split into words, the program's own path
// dropped; UTF-16 that is not valid becomes U+FFFD.
std::vector<std::string> command_words();

// Standard output and error: UTF-16 to a real console so every script shows,
// UTF-8 bytes to a pipe or file.
std::unique_ptr<Console> make_std_console();

}  // namespace sorvel

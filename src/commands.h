#pragma once
// Runs the one command that the command line chose.
#include <functional>

#include "console.h"
#include "dispatch.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

// `platform` makes the shared Platform for the commands that need one, so the
// commands that only print never touch the computer.
[[nodiscard]] Done run_command(const Command& command, Console& console,
                               const std::function<PlatformPtr()>& platform);

// The text and one line feed on standard output (the `times` report, the MCP
// configuration).
void print_command_output(Console& console, std::string_view text);

// The voice command: shows the voice settings, or changes one of them.
[[nodiscard]] Done voice_command(const Platform& platform, const std::vector<std::string>& words,
                                 Console& console);

// The four status lines of the voice settings, without a final line feed.
std::string voice_status_text(bool wake_word, const std::string& talk_key, bool speak, bool boy_voice);

// main's outcome: prints a failure's sentence on standard error and gives the
// exit code.
int finish_command(const Done& outcome, Console& console);

}  // namespace sorvel

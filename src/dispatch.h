#pragma once
// The command line's words to exactly one command. Choosing is kept apart from
// running so the whole table can be checked without touching the computer.
#include <string>
#include <string_view>
#include <vector>

#include "app_mode.h"

namespace sorvel {

inline constexpr std::string_view sorvel_version = "0.1.0";

struct Command {
  enum class Kind {
    Banner,
    NativeHost,
    Help,
    Version,
    RunApp,
    Doctor,
    Pictures,
    Watch,
    Windows,
    Brain,
    BrainUsage,
    Voice,
    VoiceUsage,
    Times,
    Mcp,
    McpConfig,
    TryScreenText,
    TrySizes,
    WhoProcess,
    VoiceProcess,
    Unknown
  };
  Kind kind = Kind::Unknown;
  AppMode mode;         // RunApp
  bool toggle = false;  // RunApp: `app --toggle`
  bool json = false;    // Doctor
  std::vector<std::string>
      words;        // the words after the command's own (brain, voice, times, the native host's)
  std::string arg;  // Pictures' folder, the workers' voice folder
  bool operator==(const Command&) const = default;
};

// `words` are the command line's words without the program's own path.
Command choose_command(const std::vector<std::string>& words);

std::string banner_text();
std::string version_line();
std::string usage_text();
std::string unknown_command_text();
std::string voice_usage_text();

// The sample sentence the typing tries type: 27 characters, 40 bytes of
// Latin, Bengali and an emoji, each word ended by a blank.
inline constexpr std::string_view try_hello_text =
    "Hello from Sorvel. \u09AC\u09BE\u0982\u09B2\u09BE \U0001F600 ";

// n copies of the sample sentence.
std::string long_sample_text(std::size_t n);

}  // namespace sorvel

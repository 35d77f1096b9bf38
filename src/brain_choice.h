#pragma once
// Which brain does the thinking. Until one is chosen nothing is sent anywhere.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

struct BrainChoice {
  enum class Kind : std::uint8_t { ClaudeCode, Codex, Claude, GeminiLive, Local };
  Kind kind = Kind::Claude;
  std::filesystem::path folder;  // Local only

  BrainChoice() = default;
  BrainChoice(Kind k, std::filesystem::path f = {}) : kind(k), folder(std::move(f)) {}
  static BrainChoice local(std::filesystem::path folder) { return {Kind::Local, std::move(folder)}; }
  // Local folders compare part by part: a trailing separator makes no
  // difference.
  bool operator==(const BrainChoice& other) const;
};

// The setting text: "claude-code", "codex", "claude", "gemini-live" or
// "local " and the folder.
std::string brain_choice_text(const BrainChoice& choice);
std::string brain_label(const BrainChoice& choice);
// Who pays for the brain, and where the screen data goes.
std::string_view brain_billing_line(BrainChoice::Kind kind);
std::string_view brain_data_line(BrainChoice::Kind kind);
// The label, who pays and where the screen data goes.
std::string privacy_note(const BrainChoice& choice);

// The `brain` setting (environment first); anything unknown is none chosen.
std::optional<BrainChoice> read_brain_choice(const Platform& platform);
// Stores the choice, and for a local model the folder above it as
// models_folder when that is not set yet.
[[nodiscard]] Done save_brain_choice(const Platform& platform, const BrainChoice& choice);

// Appends one entry of the brain list.
void print_brain_line(std::string& text, const std::optional<BrainChoice>& chosen,
                      const std::string& command_word, const BrainChoice& candidate, const std::string& note);

// `sorvel brain` and `sorvel brain <name> [folder]`.
[[nodiscard]] Done brain_command(const Platform& platform, const std::vector<std::string>& words,
                                 Console& console);

}  // namespace sorvel

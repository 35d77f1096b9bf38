#pragma once
// Which brains could run on this computer now, each with the one sentence
// that says what stands in its way. Nothing is started: it only looks for
// the programs, keys and model files, and applies private mode.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brain_choice.h"
#include "system/platform.h"

namespace sorvel {

struct BrainListEntry {
  BrainChoice choice;
  std::optional<std::string> problem;  // none when the brain can run
  bool ready() const { return !problem.has_value(); }
  bool operator==(const BrainListEntry&) const = default;
};

using BrainList = std::vector<BrainListEntry>;

// How many entries of the models folder are looked at, so a huge folder
// cannot stall the window page's poll.
inline constexpr std::size_t models_folder_entries_looked_at = 50;

// Claude Code, Codex, the Claude API and Gemini Live, then the chosen local
// model's folder and every model folder in `models_folder` not listed yet.
// Finding the codex program writes Sorvel's own Codex configuration.
BrainList check_brain_ready(const Platform& platform);

// The part of that list found on the disk alone, which a caller may keep
// while nothing it read has changed: the keys and private mode are not in it.
struct BrainFileChecks {
  std::optional<std::string> claude_code;  // the problems, none when it can run
  std::optional<std::string> codex;
  BrainList locals;
  bool operator==(const BrainFileChecks&) const = default;
};
BrainFileChecks check_brain_files(const Platform& platform);

// The whole list from those, with the keys and private mode as they are now.
BrainList brain_list_from(const Platform& platform, const BrainFileChecks& files);

// Whether the list holds the same brain without a problem; local models
// must be in the same folder.
bool brain_is_ready(std::span<const BrainListEntry> list, const BrainChoice& choice);

}  // namespace sorvel

#pragma once
// The Codex brain's own home folder: Sorvel never runs Codex with the
// person's own Codex set-up.
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The fixed config.toml of Sorvel's Codex home.
extern const std::string_view codex_config_text;

// Makes the data folder's codex\home and writes its config.toml anew; the
// home folder, or "I could not write in my own folder.".
[[nodiscard]] Result<std::filesystem::path> write_codex_config(const Platform& platform);

// Whether the home holds the sign-in file auth.json (a folder of that name
// does not count).
bool codex_signed_in(const std::filesystem::path& home);

// How to sign Sorvel's own Codex home in, with its path.
std::string codex_sign_in_sentence(const std::filesystem::path& home);

}  // namespace sorvel

#pragma once
// The voice files: the programs, libraries and models that local voice needs
// beyond Sorvel's own program file. They lie in two folders under the local
// data folder and are judged only by whether their files are there.
#include <filesystem>
#include <optional>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// whisper-server.exe, its libraries and the downloaded hearing models.
std::optional<std::filesystem::path> whisper_folder(const Platform& platform);

// The speech library, the speech-synthesis and speaker models.
std::optional<std::filesystem::path> voice_folder(const Platform& platform);

// Done when local voice can run, else the sentence that says what is missing.
[[nodiscard]] Done voice_readiness(const Platform& platform);

}  // namespace sorvel

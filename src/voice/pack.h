#pragma once
// The voice files: the programs, libraries and models that local voice needs
// beyond Sorvel's own program file. They lie in two folders under the local
// data folder and are judged only by whether their files are there.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "result.h"
#include "system/platform.h"
#include "voice/downloads.h"
#include "voice/models.h"

namespace sorvel {

// whisper-server.exe, its libraries and the downloaded hearing models.
std::optional<std::filesystem::path> whisper_folder(const Platform& platform);

// The speech library, the speech-synthesis and speaker models.
std::optional<std::filesystem::path> voice_folder(const Platform& platform);

// Done when local voice can run, else the sentence that says what is missing.
[[nodiscard]] Done voice_readiness(const Platform& platform);

// The name of the voice files download in the download table.
inline constexpr char voice_files_download[] = "voice-files";

// True when the archive's folder is known and one of its files is not there.
bool voice_archive_missing(const Platform& platform, const VoiceArchive& archive);

// The english model when it is the current one and its file is not there.
std::optional<HearingModel> english_model_to_fetch(const Platform& platform);

// The bytes the voice files download would fetch now; 0 when nothing is
// missing.
std::uint64_t voice_download_size(const Platform& platform, const DownloadCatalogue& catalogue);

// Starts the voice files download on a thread of its own.
[[nodiscard]] Done start_voice_download(const PlatformPtr& platform, const DownloadCatalogue& catalogue,
                                        const DownloadTable& table, const DownloadLimits& limits = {});

// The body of that thread: the missing archives in order, then the english
// model when it is wanted.
[[nodiscard]] Done voice_pack_download(const Platform& platform, const DownloadCatalogue& catalogue,
                                       DownloadProgress& table, const std::atomic<bool>& stop,
                                       const DownloadLimits& limits = {});

}  // namespace sorvel

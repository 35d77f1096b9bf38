#pragma once
// Stands in for the voice subsystem's hearing-model choice and its downloads
// until they are built: a model can be chosen when its file is in place (or,
// for the cloud, a key is kept and private mode is off), but nothing is
// downloaded, added or removed, and each such request says so. The issue
// that builds downloads and the model list's changes replaces this pair.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "system/platform.h"
#include "voice/models.h"

namespace sorvel {

struct DownloadProgress {
  std::uint64_t got = 0;
  std::uint64_t total = 0;
  std::optional<std::string> problem;
};

// None when the model can be used now; else the sentence why not.
std::optional<std::string> hearing_model_readiness(const Platform& platform, const HearingModel& model);

// Checks the model and stores it as the setting hearing.
[[nodiscard]] Result<HearingModel> choose_hearing_model(const Platform& platform, std::string_view id);

[[nodiscard]] Result<std::string> add_hearing_model(const Platform& platform, std::string_view name,
                                                    std::string_view language, std::string_view path);
[[nodiscard]] Done remove_hearing_model(const Platform& platform, std::string_view id);
[[nodiscard]] Done start_hearing_model_download(const Platform& platform, std::string_view id);
[[nodiscard]] Done start_voice_download(const Platform& platform);
void stop_download(std::string_view name);
std::optional<DownloadProgress> download_progress(std::string_view name);
// Bytes of voice files still to fetch; nothing is fetched yet, so nothing is
// counted.
std::uint64_t voice_files_progress(const Platform& platform);

}  // namespace sorvel

#pragma once
// Voice ID: the learned voice (one to four voice prints, kept protected for
// the current Windows user in voice-id.txt) and the checks that say whether
// Voice ID can run and what state it is in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// A speaker embedding scaled to length 1, so the dot product of two prints is
// their cosine similarity.
using VoicePrint = std::vector<float>;

// The speaker model, in the voice folder. Its name is stored with the prints:
// prints made by another model are never compared.
inline constexpr std::string_view speaker_model_file_name =
    "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";

// voice-id.txt in the roaming data folder; none without that folder.
std::optional<std::filesystem::path> voice_id_path(const Platform& platform);

// The stored prints, each scaled to length 1; none when nothing is learned or
// the file cannot be used in any way (missing, damaged, another user's,
// another model's, a bad print).
std::optional<std::vector<VoicePrint>> read_voice_id(const Platform& platform);

// None when Voice ID can run here, else the sentence why not.
std::optional<std::string> voice_id_model_status(const Platform& platform);

// One line on Voice ID for the `voice` command and the doctor; never fails.
std::string voice_id_status(const Platform& platform);

}  // namespace sorvel

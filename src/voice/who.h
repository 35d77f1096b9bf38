#pragma once
// Voice ID: the learned voice (one to four voice prints, kept protected for
// the current Windows user in voice-id.txt) and the checks that say whether
// Voice ID can run and what state it is in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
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

// The compact JSON text voice-id.txt protects: the model's name and the
// prints, each number the f32 widened to f64 in the shortest form that reads
// back as that f64.
std::string voice_id_json(const std::vector<VoicePrint>& prints);

// Writes the prints to voice-id.txt: JSON, protected for the current Windows
// user, base64, saved whole. Any failure is "I could not keep your voice.".
[[nodiscard]] Done write_voice_id(const Platform& platform, const std::vector<VoicePrint>& prints);

// Scales the print to length 1; false (the print unchanged) when its length is
// below 1e-6 or not finite, so it has no usable direction.
bool scale_to_unit_length(VoicePrint& print);

// The sum of the prints (over the first print's length) scaled to length 1;
// none for no prints or a sum without a direction.
std::optional<VoicePrint> average_embeddings(const std::vector<VoicePrint>& prints);

// None when Voice ID can run here, else the sentence why not.
std::optional<std::string> voice_id_model_status(const Platform& platform);

// One line on Voice ID for the `voice` command and the doctor; never fails.
std::string voice_id_status(const Platform& platform);

}  // namespace sorvel

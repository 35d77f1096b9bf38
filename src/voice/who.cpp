#include "voice/who.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "safe_file.h"
#include "settings.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "unicode.h"
#include "voice/models.h"
#include "voice/pack.h"

namespace sorvel {

namespace {

std::optional<std::vector<VoicePrint>> prints_from_json(const nlohmann::json& doc) {
  if (!doc.is_object()) return std::nullopt;
  auto model = doc.find("model");
  if (model == doc.end() || !model->is_string() ||
      model->get_ref<const std::string&>() != speaker_model_file_name) {
    return std::nullopt;
  }
  auto voices = doc.find("voices");
  if (voices == doc.end() || !voices->is_array()) return std::nullopt;

  std::vector<VoicePrint> prints;
  for (const nlohmann::json& entry : *voices) {
    if (!entry.is_array() || entry.empty()) return std::nullopt;
    VoicePrint print;
    print.reserve(entry.size());
    for (const nlohmann::json& number : entry) {
      if (!number.is_number()) return std::nullopt;
      double value = number.get<double>();
      // Beyond the f32 range the conversion itself is undefined; such a value
      // would give an endless length anyway.
      if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
      print.push_back(static_cast<float>(value));
    }
    if (!scale_to_unit_length(print)) return std::nullopt;
    prints.push_back(std::move(print));
  }
  if (prints.empty()) return std::nullopt;
  return prints;
}

}  // namespace

bool scale_to_unit_length(VoicePrint& print) {
  float sum = 0.0f;
  for (float v : print) sum += v * v;
  float length = std::sqrt(sum);
  if (!std::isfinite(length) || length < 1e-6f) return false;
  for (float& v : print) v /= length;
  return true;
}

std::optional<VoicePrint> average_embeddings(const std::vector<VoicePrint>& prints) {
  if (prints.empty()) return std::nullopt;
  VoicePrint sum = prints.front();
  for (std::size_t i = 1; i < prints.size(); ++i) {
    const std::size_t shared = std::min(sum.size(), prints[i].size());
    for (std::size_t j = 0; j < shared; ++j) sum[j] += prints[i][j];
  }
  if (!scale_to_unit_length(sum)) return std::nullopt;
  return sum;
}

std::string voice_id_json(const std::vector<VoicePrint>& prints) {
  // Written by hand rather than through the JSON library, whose float printer
  // is not promised to give the shortest form that reads back.
  std::string out = "{\"model\":\"";
  out += speaker_model_file_name;
  out += "\",\"voices\":[";
  char number[32];
  for (std::size_t i = 0; i < prints.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    for (std::size_t j = 0; j < prints[i].size(); ++j) {
      if (j > 0) out += ',';
      auto [end, ec] = std::to_chars(number, number + sizeof number, static_cast<double>(prints[i][j]));
      out.append(number, ec == std::errc() ? end : number);
    }
    out += ']';
  }
  out += "]}";
  return out;
}

Done write_voice_id(const Platform& platform, const std::vector<VoicePrint>& prints) {
  constexpr const char* failed = "I could not keep your voice.";
  std::optional<std::filesystem::path> path = voice_id_path(platform);
  if (!path) return fail(failed);
  Result<std::string> sealed = platform.protect_bytes(voice_id_json(prints));
  if (!sealed) return fail(failed);
  if (!save_file_safely(*path, base64_encode(*sealed))) return fail(failed);
  return done();
}

std::optional<std::filesystem::path> voice_id_path(const Platform& platform) {
  std::optional<std::filesystem::path> folder = platform.roaming_data_dir();
  if (!folder) return std::nullopt;
  return *folder / path_from_utf8("voice-id.txt");
}

std::optional<std::vector<VoicePrint>> read_voice_id(const Platform& platform) {
  std::optional<std::filesystem::path> path = voice_id_path(platform);
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::optional<std::string> sealed = base64_decode(trim(*text));
  if (!sealed) return std::nullopt;
  Result<std::string> json_text = platform.unprotect_bytes(*sealed);
  if (!json_text) return std::nullopt;
  nlohmann::json doc = nlohmann::json::parse(*json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return prints_from_json(doc);
}

std::optional<std::string> voice_id_model_status(const Platform& platform) {
  if (!platform.voice_id_available()) return "Voice ID is not built on this system yet.";
  std::optional<std::filesystem::path> folder = voice_folder(platform);
  if (folder) note_presence(*folder / path_from_utf8(speaker_model_file_name));
  if (!folder || !is_existing_file(*folder / path_from_utf8(speaker_model_file_name))) {
    return "The Voice ID model is not installed.";
  }
  return std::nullopt;
}

std::string voice_id_status(const Platform& platform) {
  if (std::optional<std::string> problem = voice_id_model_status(platform)) return *problem;
  bool on = read_bool_setting(platform, "only_my_voice") == true;
  if (!read_voice_id(platform)) {
    return on ? "Voice ID is on, but I cannot read your voice. Learn it again."
              : "Voice ID is off. Your voice is not learned.";
  }
  return on ? "Voice ID is on: spoken requests work only in your voice."
            : "Voice ID is off. Your voice is learned.";
}

}  // namespace sorvel

#include "voice/who_record.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "settings.h"
#include "system/files.h"

namespace sorvel {

namespace {

constexpr const char* not_learned = "I have not learned your voice yet.";

// The largest dot product with a stored print; a print of another length
// counts as -1 and a product that is not a number is passed over.
float best_similarity(const VoicePrint& print, const std::vector<VoicePrint>& stored) {
  float best = -1.0f;
  for (const VoicePrint& other : stored) {
    if (other.size() != print.size()) continue;
    float dot = 0.0f;
    for (std::size_t i = 0; i < print.size(); ++i) dot += print[i] * other[i];
    if (!std::isnan(dot)) best = std::max(best, dot);
  }
  return best;
}

// The answer scaled to length 1, or none when it is no usable print.
std::optional<VoicePrint> usable_print(const Result<VoicePrint>& answer) {
  if (!answer || answer->empty()) return std::nullopt;
  VoicePrint print = *answer;
  if (!scale_to_unit_length(print)) return std::nullopt;
  return print;
}

// Called with the lock held, once enough recordings are accepted.
void complete_learning(VoiceLearning& record) {
  std::optional<VoicePrint> voice = average_embeddings(*record.recordings);
  record.recordings.reset();
  if (!voice) {
    record.message = "I could not learn your voice. Try again.";
    return;
  }
  std::vector<VoicePrint> prints;
  if (record.adding) {
    if (record.prints.empty() || best_similarity(*voice, record.prints) < 0.30f) {
      record.message = "That did not sound like the voice I know, so I did not add it.";
      return;
    }
    prints = record.prints;
  }
  prints.push_back(std::move(*voice));
  if (Done saved = write_voice_id(*record.platform, prints); !saved) {
    record.message = saved.error();
    return;
  }
  record.prints = std::move(prints);
  record.message = record.adding ? "Added. I know your voice a little better now." : "I know your voice now.";
}

}  // namespace

std::string_view sentence_to_read(std::size_t accepted) {
  return learning_sentences[std::min(accepted, learning_sentences.size() - 1)];
}

std::shared_ptr<VoiceLearning> load_voice_id(PlatformPtr platform) {
  auto record = std::make_shared<VoiceLearning>(platform);
  record->prints = read_voice_id(*platform).value_or(std::vector<VoicePrint>{});
  if (std::optional<bool> on = read_bool_setting(*platform, "only_my_voice")) {
    record->only_my_voice = *on;
  } else {
    // A settings file that cannot be read never switches off a Voice ID
    // whose voice is stored.
    std::optional<std::filesystem::path> path = voice_id_path(*platform);
    std::error_code ec;
    record->only_my_voice =
        load_settings(*platform).warning.has_value() && path && std::filesystem::exists(*path, ec);
  }
  return record;
}

bool only_my_voice_is_on(VoiceLearning& record) {
  std::lock_guard g(record.lock);
  return record.only_my_voice;
}

std::optional<std::string> set_only_my_voice(VoiceLearning& record, bool on) {
  std::lock_guard g(record.lock);
  if (on) {
    if (std::optional<std::string> problem = voice_id_model_status(*record.platform)) return problem;
    if (record.prints.empty()) return not_learned;
  }
  if (Done remembered =
          remember_choice(*record.platform, {SettingChange{"only_my_voice", on ? "on" : "off"}});
      !remembered) {
    return remembered.error();
  }
  record.only_my_voice = on;
  record.message.clear();
  return std::nullopt;
}

std::optional<std::string> start_voice_learning(VoiceLearning& record, bool add) {
  if (std::optional<std::string> problem = voice_id_model_status(*record.platform)) return problem;
  std::lock_guard g(record.lock);
  if (add) {
    if (record.prints.empty()) return not_learned;
    if (record.prints.size() >= most_voice_prints)
      return "I have enough recordings. Use \"Learn again\" instead.";
  }
  record.message.clear();
  record.recordings.emplace();
  record.misses = 0;
  record.adding = add;
  return std::nullopt;
}

void stop_voice_learning(VoiceLearning& record, std::string message) {
  std::lock_guard g(record.lock);
  record.recordings.reset();
  record.message = std::move(message);
}

std::optional<std::string> delete_voice_id(VoiceLearning& record) {
  constexpr const char* failed = "I could not delete your voice.";
  std::lock_guard g(record.lock);
  record.recordings.reset();
  std::optional<std::filesystem::path> path = voice_id_path(*record.platform);
  if (!path) return failed;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return failed;
  record.prints.clear();
  record.only_my_voice = false;
  record.message = "Your voice was deleted, and Voice ID is off.";
  if (Done remembered = remember_choice(*record.platform, {SettingChange{"only_my_voice", "off"}});
      !remembered) {
    return remembered.error();
  }
  return std::nullopt;
}

VoiceVerdict voice_verdict(VoiceLearning& record, const Result<VoicePrint>& answer) {
  std::optional<VoicePrint> print = usable_print(answer);
  if (!print) return VoiceVerdict::CannotCheck;
  std::lock_guard g(record.lock);
  if (std::none_of(record.prints.begin(), record.prints.end(),
                   [&](const VoicePrint& stored) { return stored.size() == print->size(); })) {
    return VoiceVerdict::CannotCheck;
  }
  const float best = best_similarity(*print, record.prints);
  if (best >= 0.45f) return VoiceVerdict::You;
  if (best >= 0.35f) return VoiceVerdict::NotSure;
  return VoiceVerdict::NotYou;
}

void take_learning_recording(VoiceLearning& record, const Result<VoicePrint>& answer) {
  std::optional<VoicePrint> print = usable_print(answer);
  std::lock_guard g(record.lock);
  if (!record.recordings) return;  // learning ended while the print was made
  if (!print) {
    record.recordings.reset();
    record.message = "I could not check your voice. Try again.";
    return;
  }
  if (!record.recordings->empty()) {
    std::optional<VoicePrint> so_far = average_embeddings(*record.recordings);
    const bool same_voice =
        so_far && so_far->size() == print->size() && best_similarity(*print, {*so_far}) >= 0.40f;
    if (!same_voice) {
      record.misses += 1;
      if (record.misses >= 3) {
        record.recordings->clear();
        record.misses = 0;
        record.message =
            "The sentences do not sound like one voice, so I begin again. Is it noisy, or is someone else "
            "talking?";
      } else {
        record.message = "That sounded different. Read it once more.";
      }
      return;
    }
  }
  record.recordings->push_back(std::move(*print));
  record.misses = 0;
  record.message.clear();
  if (record.recordings->size() == (record.adding ? recordings_to_add : recordings_to_learn)) {
    complete_learning(record);
  }
}

}  // namespace sorvel

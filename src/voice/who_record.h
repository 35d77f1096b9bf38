#pragma once
// The shared Voice ID record of one app run: the stored prints, voice
// learning in progress, and whether Voice ID is on; the operations the window
// page, the spoken settings and the voice thread call on it; and the two rules
// that judge a voice print (a clip's verdict, a learning recording).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "system/platform.h"
#include "voice/who.h"

namespace sorvel {

enum class VoiceVerdict : std::uint8_t { You, NotSure, NotYou, CannotCheck };

struct VoiceLearning {
  explicit VoiceLearning(PlatformPtr platform) : platform(std::move(platform)) {}

  const PlatformPtr platform;

  // Guards every field up to the flags; held while voice-id.txt or
  // settings.toml is rewritten for Voice ID.
  std::mutex lock;
  std::vector<VoicePrint> prints;
  // The last outcome or problem of voice learning, for the page; empty shows
  // nothing.
  std::string message;
  // None while voice learning does not run; else the recordings accepted so
  // far, each of length 1.
  std::optional<std::vector<VoicePrint>> recordings;
  // Recordings in a row that sounded different.
  std::uint32_t misses = 0;
  // Learning adds a print (3 recordings) instead of learning anew (6).
  bool adding = false;
  bool only_my_voice = false;

  // Read by the voice thread on every pass, without the lock.
  std::atomic<bool> wake_word{false};
  std::atomic<bool> speak{false};
  // Whether speech output runs in this app run; set once at the start.
  std::atomic<bool> can_speak{false};
};

inline constexpr std::size_t most_voice_prints = 4;
inline constexpr std::size_t recordings_to_learn = 6;
inline constexpr std::size_t recordings_to_add = 3;

// The sentences read aloud while learning, one per recording.
inline constexpr std::array<std::string_view, 6> learning_sentences{
    "Every morning I open my notes and read them with a cup of tea.",
    "Please find the blue folder and put it next to the old pictures.",
    "The weather was warm, so we walked along the river until evening.",
    "Could you play some quiet music while I finish this long letter?",
    "My friend bought seven green apples and a large loaf of bread.",
    "When the work is done, close the window and tell me the time.",
};

// The sentence to read after this many accepted recordings.
std::string_view sentence_to_read(std::size_t accepted);

// A new record from voice-id.txt and the setting only_my_voice; the three
// flags are left for the app run to set.
std::shared_ptr<VoiceLearning> load_voice_id(PlatformPtr platform);

bool only_my_voice_is_on(VoiceLearning& record);

// None on success, else the sentence why not.
std::optional<std::string> set_only_my_voice(VoiceLearning& record, bool on);
std::optional<std::string> start_voice_learning(VoiceLearning& record, bool add);
void stop_voice_learning(VoiceLearning& record, std::string message);
std::optional<std::string> delete_voice_id(VoiceLearning& record);

// The verdict on a clip from the Voice ID thread's answer for it.
VoiceVerdict voice_verdict(VoiceLearning& record, const Result<VoicePrint>& answer);

// Takes the answer for a learning recording: accepts or refuses it, and when
// enough are accepted learns the voice and writes voice-id.txt. The outcome
// is the record's message.
void take_learning_recording(VoiceLearning& record, const Result<VoicePrint>& answer);

}  // namespace sorvel

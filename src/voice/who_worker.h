#pragma once
// The Voice ID thread: it owns the who-process child, which computes voice
// prints outside Sorvel's own process, and answers every clip the voice
// thread sends with its print or a failure. The comparison with the learned
// voice is the voice thread's (voice/who_record.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "result.h"
#include "system/helper_child.h"
#include "system/platform.h"
#include "voice/split.h"
#include "voice/who.h"

namespace sorvel {

// Have the child running ahead of the first clip.
struct VoiceIdStart {};
// End the child if one runs.
struct VoiceIdStop {};
using VoiceIdRequest = std::variant<VoiceIdStart, VoiceIdStop, HeardClip>;

struct VoiceIdReply {
  std::uint64_t number = 0;
  Result<VoicePrint> print;
};

inline constexpr const char* voice_id_stopped = "Voice ID stopped.";

struct VoiceIdWorker {
  HelperChildPtr child;  // empty until the first start or clip
  std::filesystem::path program;
  std::filesystem::path voice_folder;
  PlatformPtr platform;
  Receiver<VoiceIdRequest> requests;
  Sender<VoiceIdReply> replies;
  ChildStarter start_child = start_helper_child;
};

// Handles requests in order until the request channel is closed; the child
// ends with the worker.
void voice_id_thread(VoiceIdWorker worker);

// None when the child runs (or was started now and sent its ready frame),
// else "Voice ID stopped.".
std::optional<std::string> start_who_process(VoiceIdWorker& worker);

// The print of the clip, trying once more with a new child when the child
// fails.
[[nodiscard]] Result<VoicePrint> voice_print_of(VoiceIdWorker& worker, std::span<const float> samples);

// One frame of the child's output; more than 4096 values is a broken child.
[[nodiscard]] Result<std::vector<float>> read_child_frame(HelperChild& child);

}  // namespace sorvel

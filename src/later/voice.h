#pragma once
// Stands in for the voice threads until voice is built: each thread takes
// what the app run gives it and ends when it is told to, but nothing is heard,
// recognised or spoken. The issue that builds voice replaces this file whole.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain/request.h"
#include "channel.h"
#include "live/view.h"
#include "system/platform.h"
#include "voice/speech_queue.h"
#include "voice/split.h"
#include "voice/who_worker.h"

namespace sorvel {

class ControlState;
struct VoiceLearning;

// A clip for speech-to-text, or (without one) the order to prepare the
// speech-to-text engine now.
struct EarsRequest {
  std::optional<HeardClip> clip;
};

// What speech-to-text shares with the listening thread.
struct EarsList {
  std::mutex lock;
  std::vector<std::string> items;
};

void speech_out_thread(std::filesystem::path program, std::filesystem::path voice_folder,
                       PlatformPtr platform, bool boy_voice, std::shared_ptr<SpeechQueue> queue);

void ears_thread(Receiver<EarsRequest> clips, Sender<std::string> heard, std::filesystem::path whisper_folder,
                 PlatformPtr platform, std::shared_ptr<EarsList> ears);

struct VoiceThreadParts {
  Receiver<bool> talk_key;
  Sender<Request> requests;
  Sender<EarsRequest> to_ears;
  Receiver<std::string> heard;
  Sender<VoiceIdRequest> to_voice_id;
  Receiver<VoiceIdReply> voice_id_answers;
  PlatformPtr platform;
  std::shared_ptr<ControlState> control;
  LiveLink live;
  std::shared_ptr<VoiceLearning> shared;
  std::shared_ptr<EarsList> ears;
  std::shared_ptr<SpeechQueue> speech;
  bool wake_word = false;
  std::shared_ptr<std::atomic<bool>> stop;
};

void voice_thread(VoiceThreadParts parts);

}  // namespace sorvel

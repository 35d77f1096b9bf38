#pragma once
// Stands in for speech-to-text and spoken output until they are built: each
// thread takes what the app run gives it and ends when it is told to, but
// nothing is recognised or spoken.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "system/platform.h"
#include "voice/ears.h"
#include "voice/speech_queue.h"

namespace sorvel {

void speech_out_thread(std::filesystem::path program, std::filesystem::path voice_folder,
                       PlatformPtr platform, bool boy_voice, std::shared_ptr<SpeechQueue> queue);

// Speech-to-text answers the listening thread: one reply per clip,
// an empty text for a cancelled one, and nothing for the order to get ready.
void ears_thread(Receiver<EarsRequest> clips, Sender<EarsReply> replies, std::filesystem::path whisper_folder,
                 PlatformPtr platform, std::shared_ptr<EarsCancelList> cancelled);

}  // namespace sorvel

#pragma once
// Stands in for speech-to-text until it is built: the thread takes what the
// app run gives it and ends when it is told to, but nothing is recognised.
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

// Speech-to-text answers the listening thread: one reply per clip,
// an empty text for a cancelled one, and nothing for the order to get ready.
void ears_thread(Receiver<EarsRequest> clips, Sender<EarsReply> replies, std::filesystem::path whisper_folder,
                 PlatformPtr platform, std::shared_ptr<EarsCancelList> cancelled);

}  // namespace sorvel

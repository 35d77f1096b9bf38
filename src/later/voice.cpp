#include "later/voice.h"

#include <chrono>

#include "settings.h"

namespace sorvel {

using namespace std::chrono_literals;

void speech_out_thread(std::filesystem::path, std::filesystem::path, PlatformPtr, bool,
                       std::shared_ptr<SpeechQueue> queue) {
  if (!queue) return;
  std::unique_lock g(queue->lock);
  for (;;) {
    // Nothing can speak yet: what was queued is let go so the queue never grows.
    queue->sentences.clear();
    queue->speaking = false;
    if (queue->quit) return;
    queue->woken.wait_for(g, 200ms);
  }
}

void ears_thread(Receiver<EarsRequest> clips, Sender<std::string>, std::filesystem::path, PlatformPtr,
                 std::shared_ptr<EarsList>) {
  while (clips.recv()) {
  }
}

void voice_thread(VoiceThreadParts parts) {
  while (!parts.stop->load()) {
    bool pressed;
    while (parts.talk_key.try_recv(pressed) == TryRecv::Item) {
    }
    std::string text;
    while (parts.heard.try_recv(text) == TryRecv::Item) {
    }
    parts.platform->sleep(20ms);
  }
}

}  // namespace sorvel

#include "later/voice.h"

#include <chrono>

#include "settings.h"

namespace sorvel {

using namespace std::chrono_literals;

void ears_thread(Receiver<EarsRequest> clips, Sender<EarsReply> replies, std::filesystem::path, PlatformPtr,
                 std::shared_ptr<EarsCancelList> cancelled) {
  while (std::optional<EarsRequest> request = clips.recv()) {
    if (!request->clip) continue;
    const std::uint64_t number = request->clip->number;
    EarsReply reply{number, std::string()};
    if (!take_cancelled(*cancelled, number))
      reply.text = fail("Speech-to-text is not built on this system yet.");
    (void)replies.send(std::move(reply));
  }
}

}  // namespace sorvel

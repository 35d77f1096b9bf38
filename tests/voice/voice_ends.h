#pragma once
// The test's ends of every channel of a voice thread: it presses the talk
// key, reads what went to the ears, the Voice ID thread and the brain, and
// answers for the two workers.
#include <utility>

#include "voice/heard_state.h"

namespace sorvel::testing {

struct VoiceEnds {
  Sender<bool> talk;
  Receiver<EarsRequest> ears;
  Sender<EarsReply> ears_reply;
  Receiver<VoiceIdRequest> voice_id;
  Sender<VoiceIdReply> voice_id_reply;
  Receiver<Request> requests;
};

// Makes the channels: the thread's ends go into the links, the others are
// the test's.
inline VoiceEnds wire_voice_links(VoiceLinks& links) {
  VoiceEnds ends;
  auto [talk_tx, talk_rx] = make_channel<bool>();
  auto [ears_tx, ears_rx] = make_channel<EarsRequest>();
  auto [reply_tx, reply_rx] = make_channel<EarsReply>();
  auto [id_tx, id_rx] = make_channel<VoiceIdRequest>();
  auto [id_reply_tx, id_reply_rx] = make_channel<VoiceIdReply>();
  auto [request_tx, request_rx] = make_channel<Request>();
  ends.talk = std::move(talk_tx);
  ends.ears = std::move(ears_rx);
  ends.ears_reply = std::move(reply_tx);
  ends.voice_id = std::move(id_rx);
  ends.voice_id_reply = std::move(id_reply_tx);
  ends.requests = std::move(request_rx);
  links.talk_key = std::move(talk_rx);
  links.to_ears = std::move(ears_tx);
  links.from_ears = std::move(reply_rx);
  links.to_voice_id = std::move(id_tx);
  links.from_voice_id = std::move(id_reply_rx);
  links.requests = std::move(request_tx);
  return ends;
}

}  // namespace sorvel::testing

#pragma once
// The text a brain receives for one request: the request, then each block
// that has something to say, after two line feeds: the unfinished task
// before it, the conversation notes, the remembered facts, the front app's
// skill, the way of this request, an app already opened for it, and the
// turn's first look.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brain/sessions.h"

namespace sorvel {

struct RequestContext;
struct Hands;

// The way blocks, for guide, show only, show only while Sorvel cannot act,
// and background.
extern const std::string_view guide_way_block;
extern const std::string_view show_way_block;
extern const std::string_view tell_way_block;
extern const std::string_view background_way_block;

struct RequestTextAsk {
  std::string_view request;                // the background text, or the request as it came
  const PreviousTask* previous = nullptr;  // the kept unfinished task, if any
  std::uint64_t turn = 0;
  Hands* hands = nullptr;  // the turn's hands; none when it may not act
};

// Reads the way flags from the context. A background turn gets the page of
// Sorvel's Chrome window and neither an opened app nor an opening look.
std::string build_request_text(RequestContext& context, BrainSessions& sessions, const RequestTextAsk& ask);

}  // namespace sorvel

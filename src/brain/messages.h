#pragma once
// One request to a Messages endpoint (the Claude API, or a local model's
// server that speaks the same requests), read while it streams. Each request
// runs on a thread of its own and talks to its caller only through a channel:
// answer text and finished tool calls arrive as they are streamed, so the
// caller can show text at once, start a tool while later blocks still come,
// and stop waiting whenever it likes. Every way a request can go wrong ends
// in one plain sentence for the person.
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channel.h"
#include "result.h"
#include "system/http.h"

namespace sorvel {

// How a stream that broke off before its end is reported.
inline constexpr std::string_view answer_cut_off = "The answer stopped in the middle.";

// The endpoint of one Messages conversation, shared read-only by the requests
// of a run (and by any abandoned one still running).
struct MessagesClient {
  std::string address;                // the full address, with the path "/v1/messages"
  std::optional<std::string> key;     // sent as "x-api-key"; none for a local model
  std::chrono::milliseconds timeout;  // one whole request, connecting to the last streamed byte
  // On for the hosted Claude service: its requests may go through a proxy
  // from the environment, its failures speak of Claude, and the loop adds the
  // service's own request fields. Off for a local model.
  bool service_features = false;
};

// The answer's content blocks in the order they ended, or one sentence.
using MessagesReply = Result<std::vector<nlohmann::json>>;

struct MessagesEvent {
  // A piece of answer text, possibly empty.
  struct Text {
    std::string text;
  };
  // A tool_use block that has just ended. `input` is the call's JSON input,
  // or the sentence "The request was not complete." when its streamed input
  // was no JSON object.
  struct ToolUse {
    std::string id;
    std::string name;
    Result<nlohmann::json> input;
  };
  // The outcome; always the last event of a request.
  struct Done {
    MessagesReply reply;
  };
  std::variant<Text, ToolUse, Done> what;
};

// Posts `body` (a ready request that asks for "stream": true; it is sent
// unchanged) on a new thread that nobody joins, and returns the receiving end
// at once. Dropping the receiver abandons the request: its thread stops at
// the next text piece or tool call it cannot deliver, and the client's
// time-out bounds it meanwhile. The thread holds its own share of the client.
[[nodiscard]] Receiver<MessagesEvent> start_messages_request(std::shared_ptr<const MessagesClient> client,
                                                             nlohmann::json body);

// The request itself, on the calling thread: sends the events on `events` on
// the way and returns the reply (it does not send Done).
[[nodiscard]] MessagesReply read_messages_stream(const MessagesClient& client, const nlohmann::json& body,
                                                 Sender<MessagesEvent>& events);

// The HTTP request for one Messages post: headers "content-type",
// "anthropic-version" and, with a key, "x-api-key", in this order; the body as
// compact JSON; a proxy from the environment only for the hosted service.
HttpRequest build_messages_request(const MessagesClient& client, const nlohmann::json& body);

// Outside JSON (a streamed data line, a tool call's input) nested deeper than
// this counts as no JSON: copying, writing and freeing such a value recurse.
inline constexpr int kMaxJsonDepth = 128;

// Parses `text` as JSON when it is well-formed, valid UTF-8 and nested no
// deeper than kMaxJsonDepth; none otherwise.
std::optional<nlohmann::json> parse_outside_json(std::string_view text);

// The sentence for a failed transport, and for a status other than 200 with
// the first 64 KiB of its body.
std::string messages_transport_sentence(HttpFailure failure, bool service_features);
std::string messages_status_sentence(int status, std::string_view body_text, bool service_features);

}  // namespace sorvel

#pragma once
// The Messages tool-use loop of the Claude API and of a local model: send the
// conversation with Sorvel's tools, speak the reply as it streams, carry out
// its tool calls between chunks, send the results back, and repeat until the
// model answers without a tool call or a limit stops it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "brain/messages.h"
#include "brain/sessions.h"
#include "live.h"

namespace sorvel {

struct Hands;

namespace work_text {
inline constexpr std::string_view too_long = "The brain took too long to answer.";
inline constexpr std::string_view too_many_steps = "That took too many steps, so I stopped.";
inline constexpr std::string_view after_failure = "Not done, because something before it failed.";
inline constexpr std::string_view answer_only = "Not done. You can only answer.";
inline constexpr std::string_view take_over =
    "You are now the stronger model. The quick model had trouble with this request and stopped. Take over "
    "and go on from where things are now: do not start over, and undo nothing unless asked.";
inline constexpr std::string_view older_picture = "(an older picture)";
}  // namespace work_text

inline constexpr std::uint32_t work_step_limit = 40;
inline constexpr std::uint32_t work_max_tokens = 4096;
// How long one wait for a chunk may last, so a stop is seen within a slice.
inline constexpr std::chrono::milliseconds work_wait_slice{8};

// One JPEG as an image content block, its bytes in padded standard base64.
nlohmann::json content_block(std::string_view jpeg);

// The body of one request: the whole conversation, the tools only with hands,
// and the hosted service's own fields (the prompt as one cached block, low
// effort) only when the client has them.
nlohmann::json work_request_body(const MessagesClient& client, std::string_view model,
                                 std::string_view prompt, const nlohmann::json& conversation,
                                 bool with_tools);

// Keeps the newest two pictures of the conversation and turns every older
// one into a short text, so a local model's context stays small.
void replace_older_pictures(nlohmann::json& conversation);

// Runs one request through the loop; failures are shown before it returns,
// so it always gives an answer (finished only when the model answered).
BrainOutcome run_work_loop(ControlState& control, const LiveLink& live,
                           std::shared_ptr<const MessagesClient> client, std::string_view model,
                           std::string_view prompt, const std::deque<Exchange>& exchanges, Hands* hands,
                           std::optional<std::string_view> quick_model, std::uint64_t turn,
                           std::string_view text);

}  // namespace sorvel

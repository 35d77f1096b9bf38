#pragma once
// The brain runner: one request on the brain the person chose, with what is
// kept between requests (the Claude Code and Codex children, the local model
// server), when a kept conversation is given up for a fresh one, and how a
// fresh one is told what came before.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "brain/sessions.h"
#include "live.h"
#include "result.h"

namespace sorvel {

struct RequestContext;

namespace brain_text {
inline constexpr std::string_view claude_needs_key =
    "The Claude API needs a key. Add one in Sorvel's settings.";
inline constexpr std::string_view gemini_needs_key = "Gemini Live needs a key. Add one in Sorvel's settings.";
inline constexpr std::string_view bad_claude_address =
    "The Claude API address in my settings must begin with https://.";
inline constexpr std::string_view local_loading =
    "Loading the local model. The first time takes some minutes.";
inline constexpr std::string_view claude_code_not_started = "Claude Code could not be started.";
inline constexpr std::string_view codex_not_started = "Codex could not be started.";
inline constexpr std::string_view priming_head =
    "A fresh session was started to stay fast. Earlier, the person asked and you answered:";
}  // namespace brain_text

namespace brain_models {
inline constexpr std::string_view claude_strong = "claude-sonnet-5-5";
inline constexpr std::string_view claude_quick = "claude-haiku-5-5";
inline constexpr std::string_view claude_code_strong = "sonnet";
inline constexpr std::string_view claude_code_quick = "haiku";
inline constexpr std::string_view gemini_live = "models/gemini-live-1";
inline constexpr std::string_view local = "local";
}  // namespace brain_models

inline constexpr std::uint64_t claude_code_token_limit = 150000;
inline constexpr std::uint32_t codex_turn_limit = 24;
inline constexpr std::chrono::seconds kept_session_idle_limit{1800};
inline constexpr std::size_t priming_exchanges = 3;
inline constexpr std::size_t priming_chars = 500;
inline constexpr std::chrono::seconds claude_api_timeout{60};

// The hosted service's own origin, unless the setting names another.
inline constexpr std::string_view claude_api_default_address = "https://api.anthropic.com";

// Hands the Claude Code and Codex slots the platform and the door their
// children's starts need: before a warm start as before a request.
void fill_child_slots(RequestContext& context, BrainSessions& sessions);

// Runs one turn; a failure is the sentence the handler shows with
// report_brain_error. Failures the run showed itself give an empty answer.
[[nodiscard]] Result<BrainOutcome> run_brain(RequestContext& context, BrainSessions& sessions,
                                             const BrainTurnAsk& ask);

// Ends the turn and, when that ended it, shows the sentence; the empty answer.
BrainOutcome report_brain_error(ControlState& control, std::uint64_t turn, std::string_view sentence);

// What a fresh session is told of the last three exchanges.
std::string priming_text(const std::deque<Exchange>& exchanges);

// The live service's websocket address of the setting gemini_live_address
// (scheme and host; the service's own by default) with the service's path.
// Whether it is safe is checked where it is connected.
inline constexpr std::string_view gemini_live_default_address = "wss://generativelanguage.googleapis.com";
std::string gemini_live_address(std::optional<std::string> setting);

// The Messages endpoint of the setting claude_api_address: https only, or
// plain http on 127.0.0.1, so the key never crosses a network in clear.
[[nodiscard]] Result<std::string> claude_messages_address(std::optional<std::string> setting);

// Whether more than the idle limit passed since the last request; never when
// there was none or the clock went back.
bool idle_too_long(std::optional<Instant> last_request, Instant now);

}  // namespace sorvel

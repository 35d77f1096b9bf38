#pragma once
// One request on the live service: a new session per request, the setup,
// the earlier exchanges and the request as one client turn, then the turn
// itself. While the turn may use the computer the screen goes out as video
// about once a second, each function call runs through the hands and its
// result goes back, and the transcript of the spoken answer is said and
// shown as it arrives.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brain/live/connection.h"
#include "brain/sessions.h"
#include "hands/turn.h"

namespace sorvel {

struct LiveStart {
  LiveLink live_link;
  std::string address;
  std::string model = "models/gemini-live-1";
  std::string system_text;
  std::vector<Exchange> exchanges;
  // None when the request may only be answered: no tools, no video.
  Hands* hands = nullptr;
  std::optional<std::string> key;
  ControlState* control = nullptr;
  Duration idle_limit = std::chrono::seconds{60};
  WebSocketConnector connector = websocket_connect;
};

struct FunctionCall {
  std::string id;
  std::string name;
  nlohmann::json args;
  bool operator==(const FunctionCall&) const = default;
};

struct LiveSetupComplete {
  bool operator==(const LiveSetupComplete&) const = default;
};
struct LiveText {
  std::string text;
  bool operator==(const LiveText&) const = default;
};
struct LiveToolCall {
  std::vector<FunctionCall> calls;
  bool operator==(const LiveToolCall&) const = default;
};
struct LiveTurnComplete {
  bool operator==(const LiveTurnComplete&) const = default;
};
using LiveEvent = std::variant<LiveSetupComplete, LiveText, LiveToolCall, LiveTurnComplete>;

namespace live_text {
inline constexpr std::string_view no_result = "I cannot reach Gemini Live.";
inline constexpr std::string_view no_setup = "Gemini Live did not answer.";
inline constexpr std::string_view not_understood = "Gemini Live sent something that is not understood.";
inline constexpr std::string_view too_many_steps = "That took too many steps, so I stopped.";
inline constexpr std::string_view too_long = "The brain took too long to answer.";
inline constexpr std::string_view no_picture = "The picture could not be made.";
inline constexpr std::string_view only_answer = "Not done. You can only answer.";
inline constexpr std::string_view after_failure = "Not done, because something before it failed.";
// Follows the system text when there are hands.
inline constexpr std::string_view video_note =
    "\n- You see the screen as video, about one picture a second, while you work. In act and draw you may "
    "leave out picture: Sorvel then uses the newest picture it sent you. Tool results name pictures, but "
    "only "
    "the video shows them.\n- Use one tool at a time and wait for its result.";
}  // namespace live_text

// A failure is shown here; the outcome then holds what the turn gathered.
BrainOutcome open_live_session(const LiveStart& start, std::uint64_t turn, const std::string& text);

// Done, stopped (the turn is over), or the sentence that ends it.
[[nodiscard]] HandsDone run_live_turn(const LiveStart& start, std::uint64_t turn, LiveSession& session,
                                      const std::string& text, BrainOutcome& outcome);

// The number of the picture sent, stopped, or a sentence.
[[nodiscard]] HandsResult<std::uint64_t> send_live_frame(ControlState& control, std::uint64_t turn,
                                                         LiveSession& session, Hands& hands);

[[nodiscard]] Result<std::vector<LiveEvent>> read_live_message(std::string_view text);
std::vector<FunctionCall> take_function_calls(const nlohmann::json& calls);

nlohmann::json live_setup_message(const LiveStart& start);
nlohmann::json live_client_turn(const LiveStart& start, const std::string& text);
// The schema with every "additionalProperties" member removed at every depth.
nlohmann::json without_additional_properties(nlohmann::json schema);
// The placeholder of a Background turn whose work has not begun: 320 x 200
// light grey.
ScreenCapture live_placeholder_capture();

}  // namespace sorvel

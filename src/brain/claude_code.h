#pragma once
// The Claude Code brain: a claude child kept across requests, spoken to in
// stream-json lines, whose only tools are Sorvel's own through `sorvel mcp`.
// Also the pieces the Codex child shares with it: how a brain child is
// started, how its lines are read, and what is cleaned up when it ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/sessions.h"
#include "brain/token.h"
#include "channel.h"
#include "result.h"
#include "system/helper_child.h"
#include "system/std_streams.h"

namespace sorvel {

class ControlState;
class TurnObserver;

// What a brain child's life reaches outside the portable code, so that tests
// can start scripted children, name Sorvel's own program and cut the waits
// into slices of their own.
struct BrainChildSeams {
  ChildStarter start_child;
  std::function<std::optional<std::filesystem::path>()> own_program;
  std::function<std::optional<std::filesystem::path>()> find_claude;
  std::function<std::optional<std::filesystem::path>()> find_codex;
  // Every wait for the child is cut into slices this long, so a stop is seen
  // within one slice.
  Duration poll = std::chrono::milliseconds(8);
};

// The running system's: real children, the running program, the search path.
BrainChildSeams system_child_seams();

// The tools a brain session offers its child, in this order.
extern const std::vector<std::string> brain_session_tools;

// A file written for a child: deleted (a failure ignored) when the guard goes.
class ConfigFileGuard {
 public:
  explicit ConfigFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~ConfigFileGuard();
  ConfigFileGuard(ConfigFileGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ConfigFileGuard& operator=(ConfigFileGuard&& other) noexcept {
    if (this != &other) {
      ConfigFileGuard gone(std::move(*this));
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  ConfigFileGuard(const ConfigFileGuard&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A session's door token, released when the hold goes.
class HeldToken {
 public:
  explicit HeldToken(TokenRegistration registration) : registration_(std::move(registration)) {}
  ~HeldToken() { release_tool_token(registration_); }
  HeldToken(HeldToken&& other) noexcept
      : registration_{std::exchange(other.registration_.door_value, {}),
                      std::move(other.registration_.door)} {}
  HeldToken& operator=(HeldToken&& other) noexcept {
    if (this != &other) {
      release_tool_token(registration_);
      registration_.door_value = std::exchange(other.registration_.door_value, {});
      registration_.door = std::move(other.registration_.door);
    }
    return *this;
  }
  HeldToken(const HeldToken&) = delete;
  const std::string& door_value() const { return registration_.door_value; }

 private:
  TokenRegistration registration_;
};

// The token and the MCP configuration of a session with Sorvel's tools.
// Members go in reverse order: the token is released before the file goes.
struct ToolLink {
  ConfigFileGuard file;
  HeldToken token;
};

// Reads the source to its end through an 8 KiB buffer, one line at a time of
// any length, and hands each line without its LF (and a CR before it) to
// `on_line`, which returns false to stop. A last line without a LF counts.
void read_child_lines(ByteSource& source, const std::function<bool(std::string&)>& on_line);

// A child's line as JSON, parsed without exceptions; none when it is not
// JSON or nests deeper than 128 levels.
std::optional<nlohmann::json> parse_child_line(std::string_view line);

// The object's member, or null when it is missing or the value is no object.
const nlohmann::json& json_member(const nlohmann::json& object, std::string_view key);

// The value's text when it is a JSON string, else the empty text.
std::string json_string_or_empty(const nlohmann::json& value);

// One line as Sorvel writes it to a child: compact JSON, keys in byte order,
// then a LF. Text that is not valid UTF-8 is written with U+FFFD in place.
std::string child_line(const nlohmann::json& message);

// Whether any of the words occurs in the text: the error-word tables of both
// children test their groups so, in order.
bool holds_any_word(std::string_view text, std::initializer_list<std::string_view> words);

// claude.exe on the search path, else in the home folder's .local\bin; none
// when neither holds it.
std::optional<std::filesystem::path> find_claude_exe();
// The home folder that find_claude_exe looks in: USERPROFILE, else the
// system's profile folder.
std::optional<std::filesystem::path> claude_home_folder();

// The claude command line for a session or a file job; it starts nothing.
ChildCommand claude_args(const std::filesystem::path& program, const std::string& system_prompt,
                         const std::optional<std::string>& resume_id,
                         const std::optional<std::filesystem::path>& mcp_config,
                         const std::vector<std::string>& tool_names, std::string_view effort);

// The bytes of sorvel-tools.json: Sorvel's own program run as `mcp`, given
// the door text; compact, or pretty with `indent` blanks a level.
std::string claude_tools_config(const std::filesystem::path& own_program, std::string_view door_value,
                                int indent = -1);

inline constexpr std::string_view claude_tools_file_name = "sorvel-tools.json";

// What the reader makes of one line of claude's output.
struct ClaudeEvent {
  enum class Kind : std::uint8_t {
    Finished,
    Failed,
    SessionId,
    MessageStart,
    TextDelta,
    ToolInputDelta,
    Retrying,
    ControlReply,
    Other
  };
  Kind kind = Kind::Other;
  // Finished, Failed, SessionId, TextDelta, Retrying; ToolInputDelta's piece.
  std::string text;
  // ToolInputDelta: false when a content block starts.
  bool has_piece = false;
  std::uint64_t tokens = 0;  // MessageStart
  bool success = false;      // ControlReply
  bool operator==(const ClaudeEvent&) const = default;
};

ClaudeEvent claude_event_of_line(std::string_view line);
// The sentence for the person for one of Claude Code's error texts.
std::string claude_error_words(std::string_view text);

// Sends one event per line until the output ends or no one receives.
void claude_stream_reader(ByteSource& source, Sender<ClaudeEvent>& events);
// The reader thread's body: it owns the output and the sending end, so the
// receiver sees the channel close when it ends.
void claude_reader_thread(std::unique_ptr<ByteSource> source, Sender<ClaudeEvent> events);

// One running claude child as a session keeps it. Members end in reverse
// order: the child is killed and waited for (its stdin closes with it), then
// the events go, then the tool link.
struct RunningClaude final : ClaudeSession {
  std::optional<ToolLink> tools;
  Receiver<ClaudeEvent> events;
  std::string model = "sonnet";
  HelperChildPtr child;
};

// Keeps the slot's child when it runs with this prompt and flag; else starts
// a new one. A failure is one sentence, and leaves no child, token or file.
[[nodiscard]] Done start_claude_session(ClaudeCodeSlot& slot, const std::string& system_prompt,
                                        bool with_tools, const BrainChildSeams& seams);
// Ends the slot's session, if any; the resume id stays.
void end_claude_session(ClaudeCodeSlot& slot);

// Switches the running child's model, remembered only when claude confirms
// within 5 s.
void set_claude_model(ClaudeCodeSlot& slot, std::string_view model, Duration poll);
// Takes every event an earlier turn left waiting; a session id among them
// becomes the resume id.
void drop_waiting_claude_events(ClaudeCodeSlot& slot);

// One turn: the user line, then the answer as `wait_claude_answer` gets it.
[[nodiscard]] Done ask_claude_turn(ClaudeCodeSlot& slot, ControlState& control, std::uint64_t turn,
                                   const std::string& text, BrainOutcome& outcome, Duration poll);
// Waits for the turn's answer, reporting to the observer; the platform's
// clock measures the idle limit.
[[nodiscard]] Done wait_claude_answer(TurnObserver& observer, Receiver<ClaudeEvent>& events,
                                      BrainOutcome& outcome, std::optional<std::string>& resume_id,
                                      std::uint64_t& context_tokens, const Platform& clock, Duration poll);

}  // namespace sorvel

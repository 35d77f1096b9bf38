#pragma once
// The Codex brain: one codex app-server child kept across requests, spoken
// to in JSON-RPC lines, run with a Codex home of Sorvel's own (never the
// person's own Codex set-up) and only Sorvel's tools.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/claude_code.h"
#include "result.h"
#include "system/platform.h"

namespace sorvel {

class TurnObserver;

// The fixed config.toml of Sorvel's Codex home.
extern const std::string_view codex_config_text;

// Makes the data folder's codex\home and writes its config.toml anew; the
// home folder, or "I could not write in my own folder.".
[[nodiscard]] Result<std::filesystem::path> write_codex_config(const Platform& platform);

// codex.exe in the first folder of the search path that holds it, or the
// program behind the codex.cmd that a global npm install leaves there, found
// by the package's layout beside the script (the script is never run).
std::optional<std::filesystem::path> find_codex_exe();
// The program of the npm install whose codex.cmd stands in `folder`.
std::optional<std::filesystem::path> codex_behind_npm_script(const std::filesystem::path& folder);

// Whether the home holds the sign-in file auth.json (a folder of that name
// does not count).
bool codex_signed_in(const std::filesystem::path& home);

// How to sign Sorvel's own Codex home in, with its path.
std::string codex_sign_in_sentence(const std::filesystem::path& home);

// Sorvel's MCP server as a Codex child is told to start it.
struct CodexToolServer {
  std::filesystem::path program;
  std::string door_value;
};

// Appends -c mcp_servers.sorvel.<key>=<value>.
void codex_override(ChildCommand& command, std::string_view key, std::string_view value);

// The codex app-server command line and environment; it starts nothing.
ChildCommand codex_command(const std::filesystem::path& program, const std::filesystem::path& home,
                           const std::string& instructions, const std::optional<CodexToolServer>& tools,
                           const std::vector<std::string>& tool_names);

// One line from the child.
struct CodexMessage {
  enum class Kind : std::uint8_t { Response, ServerRequest, Notification, Other };
  Kind kind = Kind::Other;
  // Response: the id when it is a non-negative integer; any other id matches
  // no request.
  std::optional<std::uint64_t> id;
  // ServerRequest: the id exactly as it came.
  nlohmann::json id_value;
  std::string method;
  // Response: the result; ServerRequest and Notification: the params.
  nlohmann::json value;
  // Response: the error's message when the child answered with an error.
  std::optional<std::string> error;
};

CodexMessage codex_message_of_line(std::string_view line);

// Sends one message per line; stops at the end of the output, at a line that
// is not valid UTF-8, or when no one receives.
void read_codex_messages(ByteSource& source, Sender<CodexMessage>& messages);
void codex_reader_thread(std::unique_ptr<ByteSource> source, Sender<CodexMessage> messages);

// What a session talks to its child through.
struct CodexLink {
  Receiver<CodexMessage> messages;
  HelperChild* writer = nullptr;
  std::uint64_t next_id = 0;
  const Platform* clock = nullptr;
  Duration poll = std::chrono::milliseconds(8);
};

[[nodiscard]] Done write_codex_message(HelperChild& writer, const nlohmann::json& message);
[[nodiscard]] Done answer_codex_request(HelperChild& writer, const nlohmann::json& id,
                                        std::string_view method, const nlohmann::json& params);
// One request and its result, answering the child's own requests meanwhile.
[[nodiscard]] Result<nlohmann::json> codex_request(CodexLink& link, std::string_view method,
                                                   nlohmann::json params);
// initialize, initialized, thread/start: the thread id.
[[nodiscard]] Result<std::string> codex_handshake(CodexLink& link, const std::filesystem::path& folder);

// turn/interrupt goes out with an id that no request of Sorvel's ever has
// and that Codex reads as its own (a signed 64-bit number); its answer is
// never waited for.
inline constexpr std::uint64_t codex_interrupt_id = 9223372036854775807u;
nlohmann::json codex_interrupt(std::string_view thread_id, std::string_view turn_id);

std::string codex_error_text(std::string_view text);
bool allowed_codex_item(const nlohmann::json& item);

// One running app-server child. Members end in reverse order: the child is
// killed and waited for, then the link's channel goes, then the token.
struct RunningCodex final : CodexSession {
  std::optional<HeldToken> token;
  CodexLink link;
  std::string thread_id;
  HelperChildPtr child;
};

// Keeps the slot's session when it has these instructions and flag and at
// most 24 turns; else starts and hand-shakes a new child.
[[nodiscard]] Done start_codex(CodexSlot& slot, const std::string& instructions, bool with_tools,
                               const BrainChildSeams& seams);
void end_codex_session(CodexSlot& slot);

// One turn; the outcome is filled as far as the turn got.
[[nodiscard]] Done run_codex_turn(TurnObserver& observer, RunningCodex& session, const std::string& text,
                                  BrainOutcome& outcome);

}  // namespace sorvel

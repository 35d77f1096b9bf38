#pragma once
// Stands in for the door, the add-on link and the MCP server until they are
// built: the door accepts connections and checks each client's token, then
// answers every request that no tools are served yet; the add-on link never
// connects. The issue that builds the door replaces this file whole.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "console.h"
#include "result.h"
#include "system/platform.h"
#include "system/sockets.h"

namespace sorvel {

class ControlState;
struct DoorState;

class AddonLink {
 public:
  explicit AddonLink(std::shared_ptr<ControlState> control) : control_(std::move(control)) {}
  bool addon_connected() const {
    std::lock_guard g(lock_);
    return connected_;
  }

 private:
  std::shared_ptr<ControlState> control_;
  mutable std::mutex lock_;
  bool connected_ = false;
};

// The add-on's files are not written yet; the sentence says so.
Done install_chrome_add_on(const Platform& platform);

// Accepts door connections until the listener closes, one thread each.
void serve_door(std::string mcp_token, std::string addon_token, std::unique_ptr<TcpListener> listener,
                std::shared_ptr<DoorState> door);

// One door connection: the first line must be one of the two tokens, else the
// connection is closed unanswered.
void handle_door_connection(std::unique_ptr<TcpStream> stream, const std::string& mcp_token,
                            const std::string& addon_token, std::shared_ptr<DoorState> door);

// Serves one MCP session on standard input and output and sets `quit` when
// it ends.
void mcp_session_thread(std::shared_ptr<DoorState> door, std::shared_ptr<std::atomic<bool>> quit);

// Connects to a running door given "port token": sends the token and waits
// up to two seconds for its "ok".
Result<std::unique_ptr<TcpStream>> connect_door(std::string_view port_and_token);

enum class DoorRelay : std::uint8_t { Relayed, NobodyAnswered };

// The `mcp` command's door client: the door from SORVEL_DOOR, else from
// door.txt, and standard input and output relayed to it until either ends.
Result<DoorRelay> run_door(const Platform& platform, Console& console);

// The JSON-RPC answer to one line of a session: an error that no tools are
// served yet for a request, nothing for a notification or a line that is not
// JSON-RPC.
std::optional<std::string> answer_without_tools(const std::string& line);

}  // namespace sorvel

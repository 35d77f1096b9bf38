#pragma once
// The local brain: a model file run by the llama.cpp server.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/sessions.h"
#include "result.h"
#include "system/helper_child.h"
#include "system/platform.h"

namespace sorvel {

struct LocalModelFiles {
  std::filesystem::path model;
  std::optional<std::filesystem::path> projector;  // lets the model see pictures
};

// The model in a folder (exactly one .gguf, a split model counting by its
// first part) or the named file itself, and the folder's one projector
// ("mmproj..."), if it has exactly one.
[[nodiscard]] Result<LocalModelFiles> find_local_model_files(const std::filesystem::path& path);
// The same for a path the caller has just seen to be a folder: under Wine
// every look at a name costs, and the brain list makes this one for each model
// folder on every poll of the window page.
[[nodiscard]] Result<LocalModelFiles> find_local_model_files_in_folder(const std::filesystem::path& folder);

// The process that listens on 127.0.0.1 at a port, or none when the system
// cannot tell.
using ListenerOwner = std::function<std::optional<std::uint32_t>(std::uint16_t port)>;

// A server child on a port picked by bind-and-close answers only once it has
// bound the port, and whatever else took the port meanwhile would be handed
// what Sorvel sends there. So an answer counts only when the listener belongs
// to the child; where the system cannot tell, the answer is taken.
bool child_owns_listener(const ListenerOwner& owner, std::uint16_t port, std::uint32_t child_process_id);

namespace local_model_text {
inline constexpr std::string_view no_server = "llama.cpp was not found, so the local model cannot run.";
inline constexpr std::string_view no_port = "There is no free port for the local model.";
inline constexpr std::string_view no_log = "I could not write the local model's log.";
inline constexpr std::string_view not_started = "llama.cpp could not be started.";
inline constexpr std::string_view ended = "The local model ended by itself. Its log is {}.";
inline constexpr std::string_view too_slow = "The local model did not load in 10 minutes.";
}  // namespace local_model_text

inline constexpr std::string_view local_model_log_name = "sorvel-llama-server.log";
inline constexpr std::chrono::seconds local_model_load_limit{600};
inline constexpr std::chrono::seconds local_model_timeout{600};
inline constexpr std::chrono::milliseconds local_health_limit{500};

// The server program: SORVEL_LLAMA_SERVER as it stands, else llama.cpp's
// folder in the local data folder, else PATH.
[[nodiscard]] Result<std::filesystem::path> find_llama_server(const Platform& platform);

std::vector<std::string> llama_server_arguments(const LocalModelFiles& files, std::uint16_t port);

// What the server needs of the computer beyond the platform, so tests can
// give their own.
struct LocalModelSystem {
  ChildStarter start_child = start_helper_child;
  std::function<std::optional<std::uint16_t>()> free_port;
  ListenerOwner listener_owner;
  // One GET; true for a success status.
  std::function<bool(const std::string& address)> healthy;
  std::filesystem::path temp_folder;
};

LocalModelSystem system_local_model();

// The running llama.cpp server; dropping it kills and waits for the child.
struct LlamaServer final : LocalModelServer {
  PlatformPtr platform;
  LocalModelSystem system;
  HelperChildPtr child;
  std::filesystem::path log;
  std::uint16_t port = 0;
  std::string health_address;
  Duration started{};
};

[[nodiscard]] Result<std::unique_ptr<LocalModelServer>> start_local_model_server(
    const PlatformPtr& platform, const LocalModelSystem& system, const std::filesystem::path& path);

// One check that never sleeps: a sentence when the server is lost, else
// whether it is ready.
[[nodiscard]] Result<bool> wait_local_model_ready(LocalModelServer& server);

}  // namespace sorvel

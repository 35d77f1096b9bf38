#pragma once
// The local brain: a model file run by the llama.cpp server.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "result.h"

namespace sorvel {

struct LocalModelFiles {
  std::filesystem::path model;
  std::optional<std::filesystem::path> projector;  // lets the model see pictures
};

// The model in a folder (exactly one .gguf, a split model counting by its
// first part) or the named file itself, and the folder's one projector
// ("mmproj..."), if it has exactly one.
[[nodiscard]] Result<LocalModelFiles> find_local_model_files(const std::filesystem::path& path);

// The process that listens on 127.0.0.1 at a port, or none when the system
// cannot tell.
using ListenerOwner = std::function<std::optional<std::uint32_t>(std::uint16_t port)>;

// A server child on a port picked by bind-and-close answers only once it has
// bound the port, and whatever else took the port meanwhile would be handed
// what Sorvel sends there. So an answer counts only when the listener belongs
// to the child; where the system cannot tell, the answer is taken.
bool child_owns_listener(const ListenerOwner& owner, std::uint16_t port, std::uint32_t child_process_id);

}  // namespace sorvel

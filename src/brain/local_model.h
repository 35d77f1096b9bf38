#pragma once
// The local brain: a model file run by the llama.cpp server.
#include <filesystem>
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

}  // namespace sorvel

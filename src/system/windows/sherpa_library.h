#pragma once
// The speech library of the voice folder, loaded at run time by the two
// voice workers, and its functions looked up by name.
#include <windows.h>

#include <filesystem>

#include "result.h"

namespace sorvel {

inline constexpr char sherpa_library_name[] = "sherpa-onnx-c-api.dll";

// Loaded once per worker and never unloaded. Its own libraries are looked
// for beside it first, not beside the program. The folder must be a full path.
[[nodiscard]] Result<HMODULE> load_sherpa_library(const std::filesystem::path& folder);

// The named function, or a sentence saying the library is another version.
[[nodiscard]] Result<FARPROC> sherpa_symbol(HMODULE library, const char* name);

}  // namespace sorvel

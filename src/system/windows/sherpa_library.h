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

// The named function as the pointer type it is declared with.
template <class F>
[[nodiscard]] Done sherpa_function(HMODULE library, const char* name, F& into) {
  auto found = sherpa_symbol(library, name);
  if (!found) return fail(found.error());
  into = reinterpret_cast<F>(reinterpret_cast<void*>(*found));
  return done();
}

}  // namespace sorvel

#pragma once
// The speech library of the voice folder, loaded at run time by the two
// voice workers, and its functions looked up by name.
#include <windows.h>

#include <filesystem>

#include "result.h"

namespace sorvel {

inline constexpr char sherpa_library_name[] = "sherpa-onnx-c-api.dll";

inline constexpr char visual_cpp_runtime_missing[] =
    "The voice needs the Microsoft Visual C++ runtime. Install it, then try again.";

// Loaded once per worker and never unloaded. Its own libraries are looked
// for beside it first, not beside the program. The folder must be a full path.
// A library that cannot load for want of the Visual C++ runtime says so.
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

// Done unless the speech library of the folder, or ONNX Runtime beside it,
// needs a Visual C++ runtime library that is neither beside it nor loadable
// from the system folder; then the sentence that says so. Runs nothing of the
// speech library itself.
[[nodiscard]] Done sherpa_runtime_check(const std::filesystem::path& folder);

}  // namespace sorvel

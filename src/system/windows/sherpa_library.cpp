#include "system/windows/sherpa_library.h"

#include <string>
#include <system_error>

#include "system/files.h"
#include "system/folder_watch.h"
#include "system/library_imports.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

// The libraries of the speech library's archive that import the runtime.
constexpr const char* runtime_users[] = {sherpa_library_name, "onnxruntime.dll",
                                         "onnxruntime_providers_shared.dll"};

// Loaded from the system folder only, so that nothing another folder holds
// runs in Sorvel's process; the runtime's installer puts it there.
bool system_has(const std::string& library) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length > 0 && length < MAX_PATH) note_names_in(std::filesystem::path(system, system + length));
  HMODULE found = LoadLibraryExW(to_wide(library).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!found) return false;
  FreeLibrary(found);
  return true;
}

}  // namespace

Done sherpa_runtime_check(const std::filesystem::path& folder) {
  for (const char* user : runtime_users) {
    note_contents_of(folder / path_from_utf8(user));
    const std::optional<std::vector<std::string>> imports = imported_libraries(folder / path_from_utf8(user));
    if (!imports) continue;
    for (const std::string& library : *imports) {
      if (!is_visual_cpp_runtime(library)) continue;
      note_presence(folder / path_from_utf8(library));
      std::error_code ec;
      if (std::filesystem::is_regular_file(folder / path_from_utf8(library), ec)) continue;
      if (!system_has(library)) return fail(visual_cpp_runtime_missing);
    }
  }
  return done();
}

Result<HMODULE> load_sherpa_library(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / sherpa_library_name;
  HMODULE library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library) return library;
  if (Done runtime = sherpa_runtime_check(folder); !runtime) return fail(runtime.error());
  return fail(std::string("Cannot load ") + sherpa_library_name + ".");
}

Result<FARPROC> sherpa_symbol(HMODULE library, const char* name) {
  FARPROC found = GetProcAddress(library, name);
  if (!found) return fail(std::string(sherpa_library_name) + " is not version 2.0.3.");
  return found;
}

Done WindowsPlatform::speech_library_runtime(const std::filesystem::path& voice_folder) const {
  return sherpa_runtime_check(voice_folder);
}

}  // namespace sorvel

#include "system/windows/sherpa_library.h"

#include <string>

namespace sorvel {

Result<HMODULE> load_sherpa_library(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / sherpa_library_name;
  HMODULE library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return fail(std::string("Cannot load ") + sherpa_library_name + ".");
  return library;
}

Result<FARPROC> sherpa_symbol(HMODULE library, const char* name) {
  FARPROC found = GetProcAddress(library, name);
  if (!found) return fail(std::string(sherpa_library_name) + " is not version 2.0.4.");
  return found;
}

}  // namespace sorvel

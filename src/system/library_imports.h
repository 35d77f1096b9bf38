#pragma once
// The libraries a Windows program or library file loads before it runs,
// read from its import table without loading it. Sorvel asks it of the
// speech library it downloaded, to tell a missing Visual C++ runtime from a
// broken file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// The file names in the import table, in its order; none when the file
// cannot be read or is not a 32- or 64-bit Windows image.
std::optional<std::vector<std::string>> imported_libraries(const std::filesystem::path& file);

// Whether a library of that name belongs to the Microsoft Visual C++ runtime
// (vcruntime140.dll, msvcp140.dll and their kin), letter case ignored.
bool is_visual_cpp_runtime(std::string_view library);

}  // namespace sorvel

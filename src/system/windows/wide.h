#pragma once
// UTF-16 exists only at Windows calls.
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvel {

std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view text);
// The system's message for an error code, in one line.
std::string system_error_text(unsigned long code);

}  // namespace sorvel

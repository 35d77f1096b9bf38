#pragma once
// Starting a Windows program and waiting for it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvel {

// Runs the program with no console window and its standard streams on NUL, and
// waits for it without a time limit. The exit code, or none when it could not
// be started or waited for.
std::optional<std::uint32_t> run_hidden_and_wait(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args);

}  // namespace sorvel

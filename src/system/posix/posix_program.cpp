#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "system/program.h"

namespace sorvel {

std::optional<std::filesystem::path> own_program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::uint32_t own_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace sorvel

#include "system/program.h"

#include "system/windows/child.h"

#include <windows.h>

#include <cstdio>
#include <string>


namespace sorvel {

std::optional<std::filesystem::path> own_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::uint32_t own_process_id() {
  return GetCurrentProcessId();
}

void end_process(int code) {
  std::fflush(nullptr);
  wait_for_child_runs();
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace sorvel

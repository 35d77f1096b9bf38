#pragma once
// The voice workers' frames on the raw standard handles: the C runtime's
// text streams would turn line feeds into carriage returns, and nothing else
// in the child may write to its standard output.
#include <windows.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "system/windows/wide.h"
#include "voice/who_process.h"

namespace sorvel {

class StandardFrameStreams final : public FrameStreams {
 public:
  std::size_t read_some(std::span<char> into) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 20));
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), into.data(), chunk, &got, nullptr)) return 0;
    return got;
  }
  Done write_all(std::string_view bytes) override {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(out, bytes.data(), chunk, &put, nullptr)) return fail(system_error_text(GetLastError()));
      bytes.remove_prefix(put);
    }
    // WriteFile keeps nothing back, so nothing is left to flush; flushing a
    // pipe would wait until the parent has read everything.
    return done();
  }
};

}  // namespace sorvel

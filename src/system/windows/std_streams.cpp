// Standard input and output through their handles, never the C runtime's
// streams: bytes pass unchanged.
#include "system/std_streams.h"

#include <windows.h>

namespace sorvel {

namespace {

// The process's standard handles are not ours to close, so they are held
// bare.
class HandleSource final : public ByteSource {
 public:
  std::size_t read(char* into, std::size_t max) override {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    const DWORD want = max > 0x40000000 ? 0x40000000 : static_cast<DWORD>(max);
    if (!ReadFile(h, into, want, &got, nullptr)) return 0;
    return got;
  }
};

class HandleSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
      const DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      DWORD put = 0;
      if (!WriteFile(h, bytes.data(), want, &put, nullptr) || put == 0) return false;
      bytes.remove_prefix(put);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<ByteSource> standard_input() {
  return std::make_unique<HandleSource>();
}
std::unique_ptr<ByteSink> standard_output() {
  return std::make_unique<HandleSink>();
}

}  // namespace sorvel

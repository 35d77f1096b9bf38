// Raw standard streams for the host build's tests.
#include <unistd.h>

#include <cerrno>

#include "system/std_streams.h"

namespace sorvel {

namespace {

class FdSource final : public ByteSource {
 public:
  std::size_t read(char* into, std::size_t max) override {
    ssize_t n;
    do n = ::read(0, into, max);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
};

class FdSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(1, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<ByteSource> standard_input() {
  return std::make_unique<FdSource>();
}
std::unique_ptr<ByteSink> standard_output() {
  return std::make_unique<FdSink>();
}

}  // namespace sorvel

#include "system/sockets.h"

namespace sorvel {

std::optional<std::string> BufferedTcpStream::read_line(std::size_t max_bytes) {
  for (;;) {
    if (auto at = buffer_.find('\n'); at != std::string::npos) {
      std::string line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (buffer_.size() >= max_bytes) return std::nullopt;
    char chunk[4096];
    const std::size_t n = receive(chunk, sizeof chunk);
    if (n == 0) return std::nullopt;
    buffer_.append(chunk, n);
  }
}

std::string BufferedTcpStream::read_some(std::size_t max_bytes) {
  if (!buffer_.empty()) {
    std::string out = buffer_.substr(0, max_bytes);
    buffer_.erase(0, out.size());
    return out;
  }
  std::string out(max_bytes, '\0');
  out.resize(receive(out.data(), out.size()));
  return out;
}

}  // namespace sorvel

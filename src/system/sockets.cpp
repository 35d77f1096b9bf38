#include "system/sockets.h"

#include <algorithm>
#include <cstring>
#include <thread>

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

std::size_t TcpStream::read_some_into(std::span<char> into) {
  const std::string got = read_some(into.size());
  std::memcpy(into.data(), got.data(), std::min(got.size(), into.size()));
  return std::min(got.size(), into.size());
}

std::size_t BufferedTcpStream::read_some_into(std::span<char> into) {
  if (into.empty()) return 0;
  if (!buffer_.empty()) {
    const std::size_t n = std::min(into.size(), buffer_.size());
    std::memcpy(into.data(), buffer_.data(), n);
    buffer_.erase(0, n);
    return n;
  }
  return receive(into.data(), into.size());
}

std::unique_ptr<TcpStream> TcpListener::accept() {
  for (;;) {
    auto got = accept_once();
    if (got && *got) return std::move(*got);
    const AcceptFailure why = got ? AcceptFailure::Failed : got.error();
    if (why == AcceptFailure::Closed) return nullptr;
    if (why == AcceptFailure::Failed) std::this_thread::sleep_for(accept_pause);
  }
}

std::optional<std::uint16_t> free_loopback_port() {
  auto listener = listen_loopback();
  if (!listener) return std::nullopt;
  const std::uint16_t port = (*listener)->port();
  (*listener)->close();
  return port;
}

}  // namespace sorvel

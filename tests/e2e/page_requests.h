#pragma once
// Requests to the window page's server of a running sorvel.exe, as the page
// itself makes them.
#include <chrono>
#include <cstdint>
#include <string>

#include "system/sockets.h"

namespace sorvel::testing {

struct Reply {
  std::string head;
  std::string body;
};

inline Reply ask_page(std::uint16_t port, const std::string& method, const std::string& path,
                      const std::string& body = {}) {
  using namespace std::chrono_literals;
  auto s = connect_loopback(port, 5s);
  if (!s) return {};
  (*s)->set_read_limit(20s);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (method == "POST")
    request += "Origin: http://" + host + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  (void)(*s)->write_all(request + "\r\n" + body);
  std::string all;
  for (std::string chunk; !(chunk = (*s)->read_some(4096)).empty();) all += chunk;
  const std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return {all, {}};
  return {all.substr(0, end), all.substr(end + 4)};
}

// The status line of the reply.
inline std::string status(const Reply& r) {
  return r.head.substr(0, r.head.find("\r\n"));
}

}  // namespace sorvel::testing

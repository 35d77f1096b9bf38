#pragma once
// What the stand-in servers share: the steering file beside the model and
// one plain HTTP exchange per connection.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "standin_common.h"

namespace standin {

inline std::map<std::string, std::string> read_steering(const std::string& model) {
  std::map<std::string, std::string> steer;
  std::string text;
  if (!read_file(wide(model + ".steer"), text)) return steer;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) steer[line.substr(0, space)] = line.substr(space + 1);
  }
  return steer;
}

inline int number(const std::map<std::string, std::string>& steer, const char* key, int otherwise) {
  const auto found = steer.find(key);
  return found == steer.end() ? otherwise : std::atoi(found->second.c_str());
}

// The command line both servers are given, and the steering beside the model.
// "--foreign" first marks a copy started only to take the port.
struct ServerArgs {
  std::vector<std::string> args;
  std::string model, host, port, model_folder;
  bool foreign = false;
  std::map<std::string, std::string> steer;
};

inline ServerArgs read_server_args(int argc, wchar_t** argv) {
  ServerArgs read;
  for (int i = 1; i < argc; ++i) read.args.push_back(narrow(argv[i]));
  for (std::size_t i = 0; i + 1 < read.args.size(); ++i) {
    if (read.args[i] == "--model") read.model = read.args[i + 1];
    if (read.args[i] == "--host") read.host = read.args[i + 1];
    if (read.args[i] == "--port") read.port = read.args[i + 1];
  }
  read.foreign = !read.args.empty() && read.args[0] == "--foreign";
  read.model_folder = read.model.substr(0, read.model.find_last_of("\\/"));
  read.steer = read_steering(read.model);
  return read;
}

// Header names compare without case, as HTTP's do.
inline bool has_header(const std::string& head, std::string_view name) {
  std::string folded = head;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded.find("\r\n" + std::string(name) + ":") != std::string::npos;
}

inline bool send_all(SOCKET s, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

inline void answer(SOCKET s, int status, const std::string& body) {
  send_all(s, "HTTP/1.1 " + std::to_string(status) +
                  " Stand-in\r\ncontent-type: text/plain\r\ncontent-length: " + std::to_string(body.size()) +
                  "\r\nconnection: close\r\n\r\n" + body);
  shutdown(s, SD_SEND);
}

// A body that ends where the connection does, as an event stream.
inline void answer_until_close(SOCKET s, const std::string& body) {
  send_all(s, "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\nconnection: close\r\n\r\n" + body);
  shutdown(s, SD_SEND);
}

// The request's head and body; false when the connection broke first.
inline bool read_request(SOCKET s, std::string& head, std::string& body) {
  std::string got;
  char buf[65536];
  std::size_t end;
  while ((end = got.find("\r\n\r\n")) == std::string::npos) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  head = got.substr(0, end);
  body = got.substr(end + 4);
  std::size_t length = 0;
  for (const char* name : {"Content-Length: ", "content-length: "}) {
    const std::size_t at = head.find(name);
    if (at != std::string::npos) length = std::strtoull(head.c_str() + at + std::strlen(name), nullptr, 10);
  }
  while (body.size() < length) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Starts a copy of this program that takes the port first, so this one then
// cannot bind it; the copy answers every request as healthy.
inline void start_port_taker(const wchar_t* program, const std::string& model, const std::string& host,
                             const std::string& port) {
  std::wstring line = L"\"" + std::wstring(program) + L"\" --foreign --model \"" + wide(model) +
                      L"\" --host " + wide(host) + L" --port " + wide(port);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

// A listener of this process alone on host:port; INVALID_SOCKET when the
// port is taken.
inline SOCKET listen_at(const std::string& host, const std::string& port) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return INVALID_SOCKET;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL exclusive = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port.c_str())));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0)
    return INVALID_SOCKET;
  return listener;
}

}  // namespace standin

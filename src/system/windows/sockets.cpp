// Loopback sockets through Winsock.
#include "system/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket types first.
#include <iphlpapi.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "system/program.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

// Winsock stays started for the life of the process: door and page threads
// still use their sockets while the process ends.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

class WinStream final : public BufferedTcpStream {
 public:
  explicit WinStream(SOCKET s) : s_(s) {}
  ~WinStream() override {
    close();
    closesocket(s_);
  }

  std::size_t receive(char* into, std::size_t max) override {
    const int n = recv(s_, into, static_cast<int>(std::min<std::size_t>(max, 1 << 20)), 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  bool write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      int n = send(s_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void set_read_limit(std::chrono::milliseconds limit) override {
    DWORD ms = static_cast<DWORD>(limit.count());
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  }

  void set_write_limit(std::chrono::milliseconds limit) override {
    DWORD ms = static_cast<DWORD>(limit.count());
    setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  }

  void finish_writing() override { shutdown(s_, SD_SEND); }

  void close() override {
    if (!closed_.exchange(true)) shutdown(s_, SD_BOTH);
  }

 private:
  SOCKET s_;
  std::atomic<bool> closed_{false};
};

class WinListener final : public TcpListener {
 public:
  WinListener(SOCKET s, std::uint16_t port) : s_(s), port_(port) {}
  ~WinListener() override { close(); }
  std::uint16_t port() const override { return port_; }
  std::expected<std::unique_ptr<TcpStream>, AcceptFailure> accept_once() override {
    if (closed_) return std::unexpected(AcceptFailure::Closed);
    SOCKET c = ::accept(s_, nullptr, nullptr);
    if (c != INVALID_SOCKET) return std::make_unique<WinStream>(c);
    const int error = WSAGetLastError();
    // Closing the listener is what ends a blocked accept, with an error of
    // its own; every other error leaves the listener as it was.
    if (closed_) return std::unexpected(AcceptFailure::Closed);
    if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAEINTR)
      return std::unexpected(AcceptFailure::Dropped);
    return std::unexpected(AcceptFailure::Failed);
  }
  // Closing the socket is what ends a blocked accept on Windows.
  void close() override {
    if (!closed_.exchange(true)) closesocket(s_);
  }

 private:
  SOCKET s_;
  std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

// Receive and send time limits hold only on a socket made for overlapped
// use; without it a read waits until the peer closes. Sorvel's calls on it
// stay blocking. An accepted socket takes the listener's kind.
constexpr DWORD socket_flags = WSA_FLAG_NO_HANDLE_INHERIT | WSA_FLAG_OVERLAPPED;

std::expected<std::unique_ptr<TcpListener>, ListenFailure> listen_loopback() {
  if (!winsock_ready()) return std::unexpected(ListenFailure::NoListener);
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, socket_flags);
  if (s == INVALID_SOCKET) return std::unexpected(ListenFailure::NoListener);
  // No other program may take over the port while Sorvel holds it.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in a = loopback(0);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, SOMAXCONN) != 0) {
    closesocket(s);
    return std::unexpected(ListenFailure::NoListener);
  }
  sockaddr_in bound{};
  int len = sizeof bound;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    closesocket(s);
    return std::unexpected(ListenFailure::NoAddress);
  }
  return std::make_unique<WinListener>(s, ntohs(bound.sin_port));
}

Result<std::unique_ptr<TcpStream>> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  if (!winsock_ready()) return fail("I could not make a socket.");
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, socket_flags);
  if (s == INVALID_SOCKET) return fail("I could not make a socket.");
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  sockaddr_in a = loopback(port);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval t{static_cast<long>(limit.count() / 1000), static_cast<long>((limit.count() % 1000) * 1000)};
    ok = select(0, nullptr, &writable, &failed, &t) == 1 && FD_ISSET(s, &writable);
  }
  if (!ok) {
    closesocket(s);
    return fail("Nobody answered on that port.");
  }
  nonblocking = 0;
  ioctlsocket(s, FIONBIO, &nonblocking);
  return std::unique_ptr<TcpStream>(std::make_unique<WinStream>(s));
}

}  // namespace sorvel

// The TCP table with owning processes, read at the moment of asking; its
// rows hold ports in network byte order.
namespace sorvel {

std::optional<std::uint32_t> loopback_listener_owner(std::uint16_t port) {
  std::vector<unsigned char> table;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    table.resize(size);
    const DWORD result = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                                             TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == NO_ERROR) break;
    if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    if (attempt == 3) return std::nullopt;
  }
  if (table.size() < sizeof(DWORD)) return std::nullopt;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    const bool loopback_or_any =
        row.dwLocalAddr == htonl(INADDR_LOOPBACK) || row.dwLocalAddr == htonl(INADDR_ANY);
    if (loopback_or_any && ntohs(static_cast<u_short>(row.dwLocalPort)) == port) return row.dwOwningPid;
  }
  return std::nullopt;
}

}  // namespace sorvel

namespace sorvel {

namespace {

std::optional<std::wstring> image_of(std::uint32_t process_id) {
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return std::nullopt;
  std::wstring image(32768, L'\0');
  DWORD n = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &n)) return std::nullopt;
  image.resize(n);
  return image;
}

}  // namespace

std::optional<ListenerProcess> WindowsPlatform::loopback_listener_owner(std::uint16_t port) const {
  const std::optional<std::uint32_t> owner = sorvel::loopback_listener_owner(port);
  if (!owner || *owner == 0) return std::nullopt;
  ListenerProcess found{*owner, *owner == own_process_id()};
  if (!found.runs_this_program) {
    const std::optional<std::wstring> image = image_of(*owner);
    const std::optional<std::filesystem::path> own = own_program_path();
    // File names on Windows are the same whatever their letters' case.
    found.runs_this_program =
        image && own && CompareStringOrdinal(image->c_str(), -1, own->c_str(), -1, TRUE) == CSTR_EQUAL;
  }
  return found;
}

}  // namespace sorvel

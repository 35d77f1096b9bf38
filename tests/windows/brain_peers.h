#pragma once
// What the tests of the Claude Code and Codex children share: the real peers
// scripts/setup fetched (or why they are missing), a door of the test's own
// listening on loopback that keeps what it wrote, and the processes left.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app_run/records.h"
#include "door.h"
#include "system/env.h"
#include "system/files.h"
#include "system/random.h"
#include "system/sockets.h"
#include "system/windows/unique_handle.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

// The folder holding a real peer's exe, or why it is not there: the tests
// skip with that one line, naming the package and version.
struct FetchedPeer {
  std::filesystem::path folder;
  std::string skip;
};

// `name` is the peer's line in scripts/peers.txt, `pinned` its
// "package@version".
inline FetchedPeer fetched_peer(const std::string& name, const std::string& pinned, const std::wstring& exe) {
  const std::optional<std::string> peers = env_var("SORVEL_TEST_PEERS");
  if (!peers || peers->empty())
    return {{}, pinned + " is not run: SORVEL_TEST_PEERS is not set (scripts/wine-ctest sets it)"};
  // The chroot's root is drive Z: under Wine.
  std::string dos = "Z:" + *peers + "/" + name;
  std::ranges::replace(dos, '/', '\\');
  const std::filesystem::path folder = path_from_utf8(dos);
  const std::string fetched = read_whole_file(folder / "fetched.txt").value_or("");
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder / exe, ec) && fetched.starts_with(pinned)) return {folder, {}};
  std::string why = read_whole_file(folder / "failed.txt").value_or("scripts/setup has not fetched it");
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  return {{}, pinned + " is not run: " + why};
}

// A fetched peer's folder first on PATH while this lives; when the peer is
// missing, `skip` says why and the test skips with it.
class PeerOnPath {
 public:
  bool use(const std::string& name, const std::string& pinned, const std::wstring& exe) {
    FetchedPeer peer = fetched_peer(name, pinned, exe);
    if (!peer.skip.empty()) {
      skip = peer.skip;
      return false;
    }
    path_.emplace("PATH", path_to_utf8(peer.folder) + ";" + env_var("PATH").value_or(""));
    return true;
  }
  std::string skip;

 private:
  std::optional<ScopedEnv> path_;
};

// Whether the process has ended, or ends within `wait_ms`.
inline bool process_gone(std::uint32_t pid, DWORD wait_ms = 5000) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process || WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0;
}

// How many processes of this name run in the test's Wine session.
inline int processes_named(const std::wstring& exe) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    n += _wcsicmp(entry.szExeFile, exe.c_str()) == 0;
  CloseHandle(snapshot);
  return n;
}

// Waits until no process of the name is left, for at most `limit`.
inline bool none_left(const std::wstring& exe, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (processes_named(exe) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(50);
  }
  return true;
}

// The app's door on a loopback port of its own, over the given state. Every
// byte it writes to a connection is kept, so a test sees what a peer's mcp
// child was told.
class ListeningDoor {
 public:
  explicit ListeningDoor(std::shared_ptr<DoorState> door) : door_(std::move(door)) {
    auto listener = listen_loopback();
    if (!listener) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    auto recording = std::make_unique<Listener>(std::move(*listener), log_);
    listener_ = recording.get();
    {
      std::lock_guard g(door_->port_lock);
      door_->port = listener_->port();
    }
    serving_ =
        std::thread(serve_door, random_token().value(), random_token().value(), std::move(recording), door_);
  }
  ~ListeningDoor() {
    if (!listener_) return;
    listener_->close();
    serving_.join();
  }
  ListeningDoor(const ListeningDoor&) = delete;
  ListeningDoor& operator=(const ListeningDoor&) = delete;

  std::string written() const { return log_->text(); }
  // Waits until the door has written `text`.
  bool wrote(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return log_->wait_for(text, limit);
  }

 private:
  struct Log {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::string bytes;
    void add(std::string_view more) {
      {
        std::lock_guard g(lock);
        bytes += more;
      }
      changed.notify_all();
    }
    std::string text() const {
      std::lock_guard g(lock);
      return bytes;
    }
    bool wait_for(const std::string& text, std::chrono::milliseconds limit) {
      std::unique_lock g(lock);
      return changed.wait_for(g, limit, [&] { return bytes.find(text) != std::string::npos; });
    }
  };
  class Stream final : public TcpStream {
   public:
    Stream(std::unique_ptr<TcpStream> inner, std::shared_ptr<Log> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    std::optional<std::string> read_line(std::size_t max) override { return inner_->read_line(max); }
    std::string read_some(std::size_t max) override { return inner_->read_some(max); }
    std::size_t read_some_into(std::span<char> into) override { return inner_->read_some_into(into); }
    bool write_all(std::string_view bytes) override {
      log_->add(bytes);
      return inner_->write_all(bytes);
    }
    void set_read_limit(std::chrono::milliseconds limit) override { inner_->set_read_limit(limit); }
    void set_write_limit(std::chrono::milliseconds limit) override { inner_->set_write_limit(limit); }
    void finish_writing() override { inner_->finish_writing(); }
    void close() override { inner_->close(); }

   private:
    std::unique_ptr<TcpStream> inner_;
    std::shared_ptr<Log> log_;
  };
  class Listener final : public TcpListener {
   public:
    Listener(std::unique_ptr<TcpListener> inner, std::shared_ptr<Log> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    std::uint16_t port() const override { return inner_->port(); }
    std::expected<std::unique_ptr<TcpStream>, AcceptFailure> accept_once() override {
      auto s = inner_->accept_once();
      if (!s || !*s) return s;
      return std::make_unique<Stream>(std::move(*s), log_);
    }
    void close() override { inner_->close(); }

   private:
    std::unique_ptr<TcpListener> inner_;
    std::shared_ptr<Log> log_;
  };

  std::shared_ptr<DoorState> door_;
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  Listener* listener_ = nullptr;
  std::thread serving_;
};

// Whether the door lets in a connection showing this token line.
inline bool door_admits(std::uint16_t port, const std::string& token) {
  auto client = connect_loopback(port, std::chrono::seconds(2));
  if (!client || !(*client)->write_all(token + "\n")) return false;
  return read_door_reply(**client) == "ok";
}

}  // namespace sorvel::testing

#pragma once
// sorvel.exe started by a test and left running while the test talks to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_folder.h"
#include "system/files.h"
#include "system/sockets.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

// A sorvel.exe that keeps running; its output goes to files. It is always
// terminated when the test lets it go.
class RunningSorvel {
 public:
  // `input` is what the program reads on standard input, then its end.
  RunningSorvel(const std::wstring& arguments, const std::filesystem::path& folder, const std::wstring& name,
                const std::string& input = {},
                const std::filesystem::path& program = beside_this_program(L"sorvel.exe")) {
    out_path_ = folder / (name + L".out");
    err_path_ = folder / (name + L".err");
    const std::filesystem::path in_path = folder / (name + L".in");
    (void)write_file_flushed(in_path, input);
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    auto open = [&](const std::filesystem::path& p) {
      return CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open(out_path_);
    HANDLE err = open(err_path_);
    HANDLE in = CreateFileW(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &si, &pi_);
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
  }
  ~RunningSorvel() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 10000);
    }
    testing::end_children_of({pi_.dwProcessId});
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  RunningSorvel(const RunningSorvel&) = delete;
  RunningSorvel& operator=(const RunningSorvel&) = delete;

  bool started() const { return started_; }
  DWORD process_id() const { return pi_.dwProcessId; }
  // The exit code once the program ended within `limit`; none while it runs.
  std::optional<DWORD> wait_exit(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  std::string out() const { return read_whole_file(out_path_).value_or(""); }
  std::string err() const { return read_whole_file(err_path_).value_or(""); }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
  std::filesystem::path out_path_, err_path_;
};

// Another program on a loopback port, as a door file left by a killed
// Sorvel may find one: it counts who reached it and what they sent, and
// answers "ok" as a door would.
class ForeignListener {
 public:
  ForeignListener() {
    auto made = listen_loopback();
    EXPECT_TRUE(made.has_value());
    listener_ = std::move(*made);
    thread_ = std::thread([this] {
      while (std::unique_ptr<TcpStream> s = listener_->accept()) {
        ++reached_;
        s->set_read_limit(std::chrono::seconds(2));
        const std::string got = s->read_some(4096);
        std::lock_guard g(lock_);
        received_ += got;
        (void)s->write_all("ok\n");
      }
    });
  }
  ~ForeignListener() { stop(); }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  std::uint16_t port() const { return listener_->port(); }
  // Stops listening; then what it saw is final.
  void stop() {
    listener_->close();
    if (thread_.joinable()) thread_.join();
  }
  int reached() const { return reached_; }
  std::string received() {
    std::lock_guard g(lock_);
    return received_;
  }

 private:
  std::unique_ptr<TcpListener> listener_;
  std::thread thread_;
  std::atomic<int> reached_{0};
  std::mutex lock_;
  std::string received_;
};

// Data folders of their own for the copies a test starts (APPDATA and
// LOCALAPPDATA point there while the test runs).
class DataFolders : public ::testing::Test {
 protected:
  explicit DataFolders(const std::string& label)
      : roaming(label + "-roaming"),
        local(label + "-local"),
        outputs(label + "-output"),
        roaming_env("APPDATA", path_to_utf8(roaming.path())),
        local_env("LOCALAPPDATA", path_to_utf8(local.path())) {}

  std::filesystem::path data(const wchar_t* name) { return roaming.path() / L"Sorvel" / name; }
  std::optional<std::string> file(const wchar_t* name) {
    auto text = read_whole_file(data(name));
    if (!text) return std::nullopt;
    return *text;
  }
  // Waits until both door files are there, as a running copy is ready.
  bool wait_for_door(RunningSorvel& app) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (file(L"door.txt") && file(L"add-on-door.txt")) return true;
      if (app.wait_exit(50ms)) return false;
    }
    return false;
  }

  TempFolder roaming;
  TempFolder local;
  TempFolder outputs;
  ScopedEnv roaming_env;
  ScopedEnv local_env;
};

}  // namespace sorvel::testing

#pragma once
// sorvel.exe as the benchmarks under Wine run it, and the processor time of
// its processes. Under Wine sorvel.exe and the wineserver serving it are
// Linux processes, read through the Linux process table that the Z: drive
// shows. Windows only.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "result.h"
#include "system/env.h"
#include "system/files.h"
#include "system/program.h"
#include "system/windows/unique_handle.h"

namespace sorvel::bench {

// Linux counts process times in USER_HZ ticks, fixed at 100 a second for
// every program it shows them to.
constexpr double kTicksPerSecond = 100;

inline const std::filesystem::path& proc_root() {
  static const std::filesystem::path root = L"Z:\\proc";
  return root;
}

inline std::optional<std::string> proc_text(std::uint32_t pid, const wchar_t* name) {
  auto text = read_whole_file(proc_root() / std::to_wstring(pid) / name);
  if (!text) return std::nullopt;
  return *text;
}

// The Linux process whose name starts with `name` and that runs in our Wine
// prefix (other Wine sessions may run on the same machine).
inline std::optional<std::uint32_t> find_process(std::string_view name, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc_root(), ec)) {
    const std::wstring folder = entry.path().filename().wstring();
    if (folder.empty() || folder.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(folder));
    auto comm = proc_text(pid, L"comm");
    if (!comm || !comm->starts_with(name)) continue;
    auto variables = proc_text(pid, L"environ");
    if (!variables) continue;
    const std::string wanted = "WINEPREFIX=" + prefix;
    // The entries are separated by NUL bytes.
    for (std::size_t at = 0; at < variables->size();) {
      const std::size_t end = std::min(variables->find('\0', at), variables->size());
      if (std::string_view(*variables).substr(at, end - at) == wanted) return pid;
      at = end + 1;
    }
  }
  return std::nullopt;
}

// User and system time so far, in ticks.
inline std::optional<std::uint64_t> cpu_ticks(std::uint32_t pid) {
  auto stat = proc_text(pid, L"stat");
  if (!stat) return std::nullopt;
  // The name in parentheses may hold spaces; the fields after it do not.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  unsigned long long utime = 0, stime = 0;
  // After the name: state, then fields 4 to 13, then utime (14) and stime (15).
  if (std::sscanf(stat->c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return std::nullopt;
  return utime + stime;
}

inline std::optional<double> resident_mb(std::uint32_t pid) {
  auto status = proc_text(pid, L"status");
  if (!status) return std::nullopt;
  const std::size_t at = status->find("VmRSS:");
  if (at == std::string::npos) return std::nullopt;
  unsigned long long kb = 0;
  if (std::sscanf(status->c_str() + at, "VmRSS: %llu kB", &kb) != 1) return std::nullopt;
  return static_cast<double>(kb) / 1024.0;
}

// The Linux processes of a running sorvel.exe (or another program of the
// benchmark's, by the start of its Linux name) and of the wineserver that
// serves it, and their processor time.
class WineProcesses {
 public:
  struct Ticks {
    std::uint64_t app = 0;
    std::uint64_t server = 0;
  };

  // None, after a line on standard error, outside Wine or when either
  // process is not found.
  static std::optional<WineProcesses> find(const char* label, std::string_view program = "sorvel.exe") {
    const auto prefix = env_var("WINEPREFIX");
    if (!prefix) {
      std::fprintf(stderr, "%s: WINEPREFIX is not set; this figure is measured under Wine.\n", label);
      return std::nullopt;
    }
    const auto app = find_process(program, *prefix);
    const auto server = find_process("wineserver", *prefix);
    if (!app || !server) {
      std::fprintf(stderr, "%s: the Linux processes of %.*s and its wineserver were not found.\n", label,
                   static_cast<int>(program.size()), program.data());
      return std::nullopt;
    }
    return WineProcesses(*app, *server);
  }

  std::optional<Ticks> ticks() const {
    const auto app = cpu_ticks(app_);
    const auto server = cpu_ticks(server_);
    if (!app || !server) return std::nullopt;
    return Ticks{*app, *server};
  }
  std::uint32_t app_pid() const { return app_; }

  // Ticks spent between two readings `seconds` apart, as a share of one core.
  static double share(std::uint64_t before, std::uint64_t after, double seconds) {
    return 100.0 * static_cast<double>(after - before) / kTicksPerSecond / seconds;
  }

 private:
  WineProcesses(std::uint32_t app, std::uint32_t server) : app_(app), server_(server) {}
  std::uint32_t app_;
  std::uint32_t server_;
};

// A sorvel.exe with data folders of its own in a temporary folder (APPDATA
// and LOCALAPPDATA, which this program's own environment passes on), its
// output thrown away. Its end terminates the program and removes the folder.
class BenchSorvel {
 public:
  BenchSorvel() {
    wchar_t temp[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, temp)) return;
    folder_ = std::filesystem::path(temp) / (L"sorvel-bench-" + std::to_wstring(GetCurrentProcessId()));
    std::error_code ec;
    std::filesystem::create_directories(folder_ / L"Roaming", ec);
    std::filesystem::create_directories(folder_ / L"Local", ec);
    SetEnvironmentVariableW(L"APPDATA", (folder_ / L"Roaming").c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (folder_ / L"Local").c_str());
  }

  // Starts the sorvel.exe beside this program, with this environment.
  Done start(const wchar_t* arguments) {
    const auto program = own_program_path();
    if (!program || folder_.empty()) return fail("the benchmark does not know where it is.");
    const std::filesystem::path sorvel = program->parent_path() / L"sorvel.exe";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                       nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + sorvel.wstring() + L"\" " + arguments;
    if (!CreateProcessW(sorvel.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
      return fail("sorvel.exe did not start.");
    process_.reset(pi.hProcess);
    thread_.reset(pi.hThread);
    return {};
  }

  ~BenchSorvel() {
    stop();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  BenchSorvel(const BenchSorvel&) = delete;
  BenchSorvel& operator=(const BenchSorvel&) = delete;

  // Terminates the program, if it still runs.
  void stop() {
    if (!process_) return;
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 10000);
    process_.reset();
  }

  bool started() const { return static_cast<bool>(process_); }
  bool ended() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }
  const std::filesystem::path& folder() const { return folder_; }

  // Waits until the start wrote its door file, the last file it writes
  // before its UI loop.
  Done wait_for_start(std::chrono::seconds limit) const {
    if (!started()) return fail("sorvel.exe did not start.");
    const auto door = folder_ / L"Roaming" / L"Sorvel" / L"door.txt";
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    while (!std::filesystem::exists(door, ec)) {
      if (ended()) return fail("sorvel.exe ended early.");
      if (std::chrono::steady_clock::now() - start > limit)
        return fail("sorvel.exe did not finish starting.");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

 private:
  UniqueHandle process_;
  UniqueHandle thread_;
  std::filesystem::path folder_;
};

}  // namespace sorvel::bench

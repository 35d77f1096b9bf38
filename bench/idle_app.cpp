// What an idle Sorvel costs: `sorvel start` left alone for 30 s after its
// start-up, the processor time of sorvel.exe and of the wineserver serving it
// as a share of one core, and sorvel.exe's resident memory at the end. Under
// Wine both are Linux processes, read through the Linux process table that
// the Z: drive shows; only the Windows build measures, through
// scripts/bench --wine.
#ifdef _WIN32
#include <fmt/format.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "system/env.h"
#include "system/files.h"
#include "system/program.h"
#include "system/windows/unique_handle.h"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleTime = std::chrono::seconds(30);
constexpr auto kStartLimit = std::chrono::seconds(60);
// Linux counts process times in USER_HZ ticks, fixed at 100 a second for
// every program it shows them to.
constexpr double kTicksPerSecond = 100;

const std::filesystem::path proc_root = L"Z:\\proc";

std::optional<std::string> proc_text(std::uint32_t pid, const wchar_t* name) {
  auto text = read_whole_file(proc_root / std::to_wstring(pid) / name);
  if (!text) return std::nullopt;
  return *text;
}

// The Linux process whose name starts with `name` and that runs in our Wine
// prefix (other Wine sessions may run on the same machine).
std::optional<std::uint32_t> find_process(std::string_view name, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc_root, ec)) {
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
std::optional<std::uint64_t> cpu_ticks(std::uint32_t pid) {
  auto stat = proc_text(pid, L"stat");
  if (!stat) return std::nullopt;
  // The name in parentheses may hold spaces; the fields after it do not.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::uint64_t utime = 0, stime = 0;
  // After the name: state, then fields 4 to 13, then utime (14) and stime (15).
  if (std::sscanf(stat->c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                  reinterpret_cast<unsigned long long*>(&utime),
                  reinterpret_cast<unsigned long long*>(&stime)) != 2)
    return std::nullopt;
  return utime + stime;
}

std::optional<double> resident_mb(std::uint32_t pid) {
  auto status = proc_text(pid, L"status");
  if (!status) return std::nullopt;
  const std::size_t at = status->find("VmRSS:");
  if (at == std::string::npos) return std::nullopt;
  unsigned long long kb = 0;
  if (std::sscanf(status->c_str() + at, "VmRSS: %llu kB", &kb) != 1) return std::nullopt;
  return static_cast<double>(kb) / 1024.0;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "idle app: %s\n", why.c_str());
  return 1;
}

int measure() {
  const auto prefix = env_var("WINEPREFIX");
  if (!prefix) return fail("WINEPREFIX is not set; this figure is measured under Wine.");
  const auto program = own_program_path();
  if (!program) return fail("the benchmark does not know where it is.");
  const std::filesystem::path sorvel = program->parent_path() / L"sorvel.exe";

  wchar_t temp[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH + 1, temp)) return fail("no temporary folder.");
  const std::filesystem::path folder =
      std::filesystem::path(temp) / (L"sorvel-idle-bench-" + std::to_wstring(GetCurrentProcessId()));
  std::error_code ec;
  std::filesystem::create_directories(folder / L"Roaming", ec);
  std::filesystem::create_directories(folder / L"Local", ec);
  SetEnvironmentVariableW(L"APPDATA", (folder / L"Roaming").c_str());
  SetEnvironmentVariableW(L"LOCALAPPDATA", (folder / L"Local").c_str());

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  const UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + sorvel.wstring() + L"\" start";
  if (!CreateProcessW(sorvel.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return fail("sorvel.exe did not start.");
  const UniqueHandle process(pi.hProcess);
  const UniqueHandle thread(pi.hThread);

  auto stop = [&](int code) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
    std::filesystem::remove_all(folder, ec);
    return code;
  };

  // The start-up is over once the door file is written, the last file the
  // start writes before its UI loop.
  const auto door = folder / L"Roaming" / L"Sorvel" / L"door.txt";
  const auto start = Clock::now();
  while (!std::filesystem::exists(door, ec)) {
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0)
      return stop(fail("sorvel start ended early."));
    if (Clock::now() - start > kStartLimit) return stop(fail("sorvel start did not finish starting."));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const auto app = find_process("sorvel.exe", *prefix);
  const auto server = find_process("wineserver", *prefix);
  if (!app || !server)
    return stop(fail("the Linux processes of sorvel.exe and its wineserver were not found."));
  const auto app_before = cpu_ticks(*app);
  const auto server_before = cpu_ticks(*server);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kIdleTime);
  const auto app_after = cpu_ticks(*app);
  const auto server_after = cpu_ticks(*server);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto memory = resident_mb(*app);
  if (!app_before || !server_before || !app_after || !server_after || !memory)
    return stop(fail("the process figures could not be read."));

  auto share = [&](std::uint64_t before, std::uint64_t after) {
    return 100.0 * static_cast<double>(after - before) / kTicksPerSecond / seconds;
  };
  const double app_share = share(*app_before, *app_after);
  const double server_share = share(*server_before, *server_after);
  std::printf("%s",
              fmt::format("idle app, sorvel start left alone for {:.0f} s: sorvel.exe {:.2f} % of a core, "
                          "its wineserver {:.2f} %, together {:.2f} % (goal: at most 1 %)\n",
                          seconds, app_share, server_share, app_share + server_share)
                  .c_str());
  std::printf(
      "%s", fmt::format("idle app, resident memory of sorvel.exe: {:.1f} MB (goal: at most 60 MB)\n", *memory)
                .c_str());
  return stop(0);
}

}  // namespace

int main() {
  return measure();
}
#else
// The portable build has no Wine processes to measure; this program measures
// only in the Windows build.
int main() {
  return 0;
}
#endif

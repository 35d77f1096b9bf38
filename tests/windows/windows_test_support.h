#pragma once
// Helpers for tests that run against real Windows services (under Wine).
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "system/files.h"
#include "system/random.h"
#include "system/windows/wide.h"

namespace sorvel::testing {

// Sets or removes one variable of this process for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(to_wide(name)) {
    DWORD n = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (n > 0) {
      std::wstring old(n, L'\0');
      old.resize(GetEnvironmentVariableW(name_.c_str(), old.data(), n));
      old_ = old;
    }
    SetEnvironmentVariableW(name_.c_str(), value ? to_wide(*value).c_str() : nullptr);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

inline std::string read_clipboard_text() {
  std::string out;
  for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      out = from_wide(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

inline std::filesystem::path beside_this_program(const std::wstring& name) {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::filesystem::path(std::wstring(buf, n)).parent_path() / name;
}

// An uncompressed ustar archive of regular files.
inline void write_ustar(const std::filesystem::path& file,
                        const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    char h[512] = {};
    memcpy(h, name.data(), std::min<std::size_t>(name.size(), 99));
    snprintf(h + 100, 8, "%07o", 0644);
    snprintf(h + 108, 8, "%07o", 0);
    snprintf(h + 116, 8, "%07o", 0);
    snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(data.size()));
    snprintf(h + 136, 12, "%011o", 0);
    h[156] = '0';
    memcpy(h + 257, "ustar", 6);
    memcpy(h + 263, "00", 2);
    memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    out.append(data);
    out.append((512 - data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  (void)write_file_flushed(file, out);
}

// Ends the processes whose parent is one of `parents` (programs the test
// started, now ended): what they left running, found by their own ids. A
// child whose start was still under way when its parent ended shows up a
// moment later, so the search is made for a second.
inline void end_children_of(const std::vector<DWORD>& parents) {
  for (int pass = 0; pass < 5; ++pass) {
    if (pass > 0) Sleep(200);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (std::find(parents.begin(), parents.end(), entry.th32ParentProcessID) == parents.end()) continue;
      if (HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
        TerminateProcess(child, 99);
        WaitForSingleObject(child, 5000);
        CloseHandle(child);
      }
    }
    CloseHandle(snapshot);
  }
}

struct ProgramRun {
  bool started = false;
  DWORD process_id = 0;
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// Runs a program with extra environment variables (a value of none removes
// the variable) and collects its standard output and error. With
// `output_closed` nobody reads them: every write of the program fails. The
// standard input is the input file, or NUL.
inline ProgramRun run_program(const std::filesystem::path& program, const std::wstring& arguments,
                              const std::map<std::string, std::optional<std::string>>& env = {},
                              DWORD timeout_ms = 60000, bool output_closed = false,
                              const std::optional<std::filesystem::path>& input_file = std::nullopt) {
  ProgramRun run;
  std::vector<std::unique_ptr<ScopedEnv>> scoped;
  for (const auto& [k, v] : env) scoped.push_back(std::make_unique<ScopedEnv>(k, v));

  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  CreatePipe(&out_r, &out_w, &sa, 0);
  CreatePipe(&err_r, &err_w, &sa, 0);
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(input_file ? input_file->c_str() : L"NUL", GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
  run.started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi);
  run.process_id = pi.dwProcessId;
  CloseHandle(out_w);
  CloseHandle(err_w);
  CloseHandle(nul);
  scoped.clear();
  if (!run.started) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    return run;
  }
  if (output_closed) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    out_r = err_r = INVALID_HANDLE_VALUE;
  }
  auto drain = [](HANDLE h, std::string* into) {
    if (h == INVALID_HANDLE_VALUE) return;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
  };
  std::thread err_reader([&] { drain(err_r, &run.err); });
  drain(out_r, &run.out);
  if (WaitForSingleObject(pi.hProcess, timeout_ms) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  run.exit_code = code;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (!output_closed) {
    CloseHandle(out_r);
    CloseHandle(err_r);
  }
  return run;
}

// `sorvel.exe do REQUEST` as a person without a brain gives it: data folders
// of the test's own, and none of the brain, private-mode or way settings of
// whoever runs the tests. `extra` sets more variables (none removes one).
inline ProgramRun run_sorvel_do(const std::wstring& request, const std::filesystem::path& roaming,
                                const std::filesystem::path& local,
                                const std::map<std::string, std::optional<std::string>>& extra = {}) {
  std::map<std::string, std::optional<std::string>> env{{"APPDATA", path_to_utf8(roaming)},
                                                        {"LOCALAPPDATA", path_to_utf8(local)},
                                                        {"SORVEL_BRAIN", std::nullopt},
                                                        {"SORVEL_PRIVATE", std::nullopt},
                                                        {"SORVEL_WAY", std::nullopt}};
  for (const auto& [name, value] : extra) env[name] = value;
  return run_program(beside_this_program(L"sorvel.exe"), L"do \"" + request + L"\"", env, 60000);
}

}  // namespace sorvel::testing

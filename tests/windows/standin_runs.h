#pragma once
// What our stand-in programs recorded of each run, and the stand-in
// PowerShell placed under a temporary SystemRoot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "system/env.h"
#include "system/files.h"
#include "system/windows/unique_handle.h"
#include "windows/windows_test_support.h"

namespace sorvel::testing {

inline std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// One record of a stand-in: its lines "key value", env values decoded.
struct Record {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string get(const std::string& key) const {
    for (const auto& [k, v] : lines)
      if (k == key) return v;
    return "(missing)";
  }
  std::vector<std::string> all(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : lines)
      if (k == key) out.push_back(v);
    return out;
  }
  int count(const std::string& key) const {
    int n = 0;
    for (const auto& line : lines) n += line.first == key;
    return n;
  }
};

inline std::vector<Record> records_in(const std::filesystem::path& folder) {
  std::vector<Record> out;
  for (int n = 1;; ++n) {
    auto text = read_whole_file(folder / (L"record-" + std::to_wstring(n) + L".txt"));
    if (!text) break;
    Record r;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      std::string line = text->substr(start, end - start);
      start = end == std::string::npos ? text->size() : end + 1;
      std::size_t space = line.find(' ');
      std::string key = line.substr(0, space),
                  value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "env") {
        std::size_t second = value.find(' ');
        key = "env " + value.substr(0, second);
        value = unhex(value.substr(second + 1));
      }
      r.lines.emplace_back(key, value);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The arguments a stand-in brain peer recorded, as it read them.
inline std::vector<std::string> args_of(const Record& r) {
  std::vector<std::string> out;
  for (const std::string& a : r.all("arg")) out.push_back(unhex(a));
  return out;
}

// The stand-in brain peers' script: one "<trigger>\t<reply>" line each.
inline void write_peer_script(const std::filesystem::path& file,
                              const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string text;
  for (const auto& [trigger, reply] : lines) text += trigger + "\t" + reply + "\n";
  ASSERT_TRUE(write_file_flushed(file, text));
}

// A stand-in writes its record as it starts: waits for record `n` (from 0).
inline Record wait_for_record(const std::filesystem::path& folder, std::size_t n) {
  for (int i = 0; i < 3000; ++i) {
    auto all = records_in(folder);
    if (all.size() > n) return all[n];
    Sleep(10);
  }
  ADD_FAILURE() << "no record " << n;
  return {};
}

// Our stand-in claude.exe and codex.exe first on PATH from a folder below
// `root`, with the script they answer from and the folder they record in.
// API keys are set that must never reach them.
class StandInPeers {
 public:
  explicit StandInPeers(const std::filesystem::path& root)
      : root_(root),
        path_("PATH", path_to_utf8(bin()) + ";" + env_var("PATH").value_or("")),
        records_("SORVEL_TEST_PEER_RECORDS", path_to_utf8(records())),
        script_("SORVEL_TEST_PEER_SCRIPT", path_to_utf8(root / "script.txt")),
        anthropic_("ANTHROPIC_API_KEY", "sk-ant-must-not-leak"),
        openai_("OPENAI_API_KEY", "sk-must-not-leak") {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(records());
    std::filesystem::copy_file(beside_this_program(L"standin_claude.exe"), bin() / "claude.exe");
    std::filesystem::copy_file(beside_this_program(L"standin_codex.exe"), bin() / "codex.exe");
  }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path records() const { return root_ / "records"; }
  void script(const std::vector<std::pair<std::string, std::string>>& lines) const {
    write_peer_script(root_ / "script.txt", lines);
  }
  Record record(std::size_t n) const { return wait_for_record(records(), n); }

 private:
  std::filesystem::path root_;
  ScopedEnv path_, records_, script_, anthropic_, openai_;
};

// Copies our stand-in PowerShell to its place under `root`, a SystemRoot.
inline void place_powershell_standin(const std::filesystem::path& root) {
  auto folder = root / L"System32" / L"WindowsPowerShell" / L"v1.0";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(beside_this_program(L"standin_powershell.exe"), folder / L"powershell.exe");
}

// PowerShell's place under a temporary SystemRoot, holding our stand-in.
class StandInPowerShell {
 public:
  StandInPowerShell()
      : system_root_("SystemRoot", path_to_utf8(root_.path())),
        answers_env_("PS_STANDIN_DIR", path_to_utf8(root_.path() / L"answers")) {
    place_powershell_standin(root_.path());
    std::filesystem::create_directories(answers());
  }
  std::filesystem::path answers() const { return root_.path() / L"answers"; }
  void answer(const std::string& script, const std::string& ext, const std::string& content) const {
    ASSERT_TRUE(write_file_flushed(answers() / path_from_utf8(script + "." + ext), content));
  }
  std::vector<Record> records() const { return records_in(answers()); }

 private:
  TempFolder root_;
  ScopedEnv system_root_;
  ScopedEnv answers_env_;
};

// Wine gives every child the prefix's own SystemRoot, whatever its parent
// set, so for a sorvel.exe that a test starts the stand-in must stand where
// the prefix keeps PowerShell. Wine's own program comes back at the end. It
// is moved aside and back, never written over: the prefixes of a test run
// share Wine's programs with the prefix template (scripts/wine-session.sh).
class PrefixPowerShell {
 public:
  PrefixPowerShell() {
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    program_ = std::filesystem::path(std::wstring(windows, n)) / L"System32" / L"WindowsPowerShell" /
               L"v1.0" / L"powershell.exe";
    kept_ = program_;
    kept_ += L".wine";
    std::error_code ec;
    std::filesystem::create_directories(program_.parent_path(), ec);
    // A run that was killed left the stand-in in place and Wine's beside it.
    if (std::filesystem::exists(kept_, ec))
      std::filesystem::remove(program_, ec);
    else if (std::filesystem::exists(program_, ec))
      std::filesystem::rename(program_, kept_, ec);
    placed_ = std::filesystem::copy_file(beside_this_program(L"standin_powershell.exe"), program_, ec);
  }
  ~PrefixPowerShell() {
    std::error_code ec;
    std::filesystem::remove(program_, ec);
    if (std::filesystem::exists(kept_, ec)) std::filesystem::rename(kept_, program_, ec);
  }
  PrefixPowerShell(const PrefixPowerShell&) = delete;
  PrefixPowerShell& operator=(const PrefixPowerShell&) = delete;
  bool placed() const { return placed_; }

 private:
  std::filesystem::path program_, kept_;
  bool placed_ = false;
};

// A semaphore with the count 7 that children inherit only if they leak it.
struct WatchedHandle {
  WatchedHandle() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    handle.reset(CreateSemaphoreW(&inherit, 7, 100, nullptr));
    env = std::make_unique<ScopedEnv>("STANDIN_WATCHED_HANDLE",
                                      std::to_string(reinterpret_cast<std::uintptr_t>(handle.get())));
  }
  UniqueHandle handle;
  std::unique_ptr<ScopedEnv> env;
};

}  // namespace sorvel::testing

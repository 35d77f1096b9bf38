#pragma once
// What the stand-in programs share: UTF-8 text, files, and records a test
// reads back. Kept apart from Sorvel's own code on purpose, so a stand-in
// checks Sorvel rather than agreeing with it.
#include <windows.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace standin {

inline std::string narrow(const wchar_t* w, int length = -1) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, length, s.data(), n, nullptr, nullptr);
  if (length < 0 && !s.empty()) s.pop_back();
  return s;
}

inline std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string env(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (n == 0 || n >= 32768) return {};
  return narrow(buf, static_cast<int>(n));
}

inline bool read_file(const std::wstring& path, std::string& out) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buf[4096];
  DWORD got = 0;
  out.clear();
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(f);
  return true;
}

// Writes the next free record-N.txt of the folder (N from 1).
inline void write_record(const std::wstring& folder, const std::string& text) {
  for (int n = 1; n < 10000; ++n) {
    std::wstring path = folder + L"\\record-" + std::to_wstring(n) + L".txt";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return;
    }
    DWORD put = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(f);
    return;
  }
}

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// "yes" when the handle value names the test's semaphore (made with the
// count 7) in this process: another handle of that value cannot answer so.
inline const char* holds_handle(const std::string& value) {
  if (value.empty()) return "no";
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value)));
  LONG before = 0;
  return ReleaseSemaphore(h, 1, &before) && before == 7 ? "yes" : "no";
}

inline const char* in_any_job() {
  BOOL in = FALSE;
  return IsProcessInJob(GetCurrentProcess(), nullptr, &in) && in ? "yes" : "no";
}

}  // namespace standin

// A stand-in for Windows' own tar.exe, which Wine lacks. It understands what
// Sorvel asks of tar: "-xf ARCHIVE -C FOLDER [--] [MEMBER...]" on an
// uncompressed ustar archive, regular files and folders only. Exit code 0 on
// success, 1 on any failure, 2 on arguments it does not understand.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

unsigned long long octal(const char* p, std::size_t n) {
  unsigned long long v = 0;
  for (std::size_t i = 0; i < n && p[i]; ++i) {
    if (p[i] == ' ') continue;
    if (p[i] < '0' || p[i] > '7') break;
    v = v * 8 + static_cast<unsigned>(p[i] - '0');
  }
  return v;
}

bool make_dirs(const std::wstring& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') {
      std::wstring part = path.substr(0, i);
      if (part.size() == 2 && part[1] == L':') continue;
      if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string archive, folder;
  std::set<std::string> members;
  bool extract = false;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"-xf" && i + 1 < argc) {
      extract = true;
      archive = narrow(argv[++i]);
    } else if (a == L"-C" && i + 1 < argc) {
      folder = narrow(argv[++i]);
    } else if (a == L"--") {
      for (++i; i < argc; ++i) members.insert(narrow(argv[i]));
    } else if (!a.empty() && a[0] == L'-') {
      std::fprintf(stderr, "tar stand-in: unknown option\n");
      return 2;
    } else {
      members.insert(narrow(argv[i]));
    }
  }
  if (!extract || archive.empty() || folder.empty()) return 2;
  std::ifstream in(std::filesystem::path(wide(archive)), std::ios::binary);
  if (!in) return 1;
  std::set<std::string> found;
  char header[512];
  while (in.read(header, 512)) {
    bool zero = true;
    for (char c : header)
      if (c) zero = false;
    if (zero) break;
    std::string name(header, strnlen(header, 100));
    std::string prefix(header + 345, strnlen(header + 345, 155));
    if (!prefix.empty()) name = prefix + "/" + name;
    unsigned long long size = octal(header + 124, 12);
    char type = header[156];
    std::vector<char> data(size);
    if (size && !in.read(data.data(), static_cast<std::streamsize>(size))) return 1;
    in.ignore(static_cast<std::streamsize>((512 - size % 512) % 512));
    if (name.find("..") != std::string::npos) return 1;
    std::string bare = name;
    while (!bare.empty() && bare.back() == '/') bare.pop_back();
    if (!members.empty() && !members.count(name) && !members.count(bare)) continue;
    found.insert(members.count(name) ? name : bare);
    std::wstring target = wide(folder) + L"\\" + wide(bare);
    for (auto& c : target)
      if (c == L'/') c = L'\\';
    if (type == '5') {
      if (!make_dirs(target)) return 1;
      continue;
    }
    if (type != '0' && type != '\0') continue;
    std::size_t slash = target.rfind(L'\\');
    if (slash != std::wstring::npos && !make_dirs(target.substr(0, slash))) return 1;
    std::ofstream out(std::filesystem::path(target), std::ios::binary | std::ios::trunc);
    if (!out.write(data.data(), static_cast<std::streamsize>(size))) return 1;
  }
  for (const auto& m : members)
    if (!found.count(m)) return 1;  // like tar: a named member that is not there fails
  return 0;
}

#include "system/windows/entry.h"

#include <windows.h>

#include "command_line.h"
#include "system/windows/wide.h"
#include "unicode.h"

namespace sorvel {

std::vector<std::string> command_words() {
  const wchar_t* line = GetCommandLineW();
  std::u16string_view view;
  if (line) view = std::u16string_view(reinterpret_cast<const char16_t*>(line), wcslen(line));
  std::vector<std::u16string> words = split_command_line(view);
  std::vector<std::string> out;
  for (std::size_t i = 1; i < words.size(); ++i) out.push_back(utf16_to_utf8(words[i]));
  return out;
}

namespace {

class StdConsole final : public Console {
 public:
  void out(std::string_view text) override { write(STD_OUTPUT_HANDLE, text); }
  void err(std::string_view text) override { write(STD_ERROR_HANDLE, text); }

 private:
  static void write(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
      std::wstring w = to_wide(text);
      std::size_t done_units = 0;
      while (done_units < w.size()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(w.size() - done_units, 8192));
        if (!WriteConsoleW(h, w.data() + done_units, chunk, &n, nullptr) || n == 0) return;
        done_units += n;
      }
      return;
    }
    std::size_t written = 0;
    while (written < text.size()) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1 << 20));
      // A closed pipe just ends the writing; the command's outcome stands.
      if (!WriteFile(h, text.data() + written, chunk, &n, nullptr) || n == 0) return;
      written += n;
    }
  }
};

}  // namespace

std::unique_ptr<Console> make_std_console() { return std::make_unique<StdConsole>(); }

}  // namespace sorvel

#include "system/windows/windows_platform.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "system/env.h"
#include "system/files.h"
#include "system/windows/child.h"
#include "system/windows/face_windows.h"
#include "system/windows/owners.h"
#include "system/windows/unique_handle.h"
#include "system/windows/wide.h"
#include "system/windows/windows_file_shell.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace sorvel {

namespace {

std::chrono::steady_clock::time_point start_instant() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

std::optional<std::filesystem::path> env_folder(std::string_view var, std::string_view child = {}) {
  auto v = env_var(var);
  if (!v || v->empty()) return std::nullopt;
  std::filesystem::path p = path_from_utf8(*v);
  if (!child.empty()) p /= path_from_utf8(child);
  return p;
}

}  // namespace

PlatformPtr make_windows_platform() {
  // Fix the start instant before any thread can race to it.
  start_instant();
  return std::make_shared<const WindowsPlatform>();
}

std::string WindowsPlatform::platform_name() const {
  return "Windows";
}

Capabilities WindowsPlatform::capabilities() const {
  return Capabilities{true, true, true, true};
}

Duration WindowsPlatform::clock_now() const {
  auto start = start_instant();
  auto now = std::chrono::steady_clock::now();
  if (now < start) return Duration::zero();
  return std::chrono::duration_cast<Duration>(now - start);
}

namespace {

// Each thread keeps one waitable timer for all its sleeps: the watchdog and
// the UI loop sleep hundreds of times a second, and making a timer for each
// sleep was most of what an idle Sorvel cost. Closed when the thread ends.
HANDLE thread_sleep_timer() {
  thread_local UniqueHandle timer;
  if (!timer) {
    // Sleep() rounds up to the system tick (often 15.6 ms), too coarse for
    // the 8 ms slices every wait is cut into; a high-resolution timer is not.
    timer.reset(
        CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
    if (!timer) timer.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
  }
  return timer.get();
}

// Under Wine every wait on a kernel object, a timer's too, is a round trip to
// the wineserver, while a plain delay is a sleep of the host system with its
// full precision: there the delay serves, at a fraction of the cost.
using DelayExecution = LONG(NTAPI*)(BOOLEAN, const LARGE_INTEGER*);
DelayExecution wine_delay() {
  static const DelayExecution delay = []() -> DelayExecution {
    if (!running_on_wine()) return nullptr;
    // Through the generic function type, which every function pointer casts to.
    return reinterpret_cast<DelayExecution>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution")));
  }();
  return delay;
}

}  // namespace

void WindowsPlatform::sleep(Duration d) const {
  if (d <= Duration::zero()) return;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>((d.count() + 99) / 100);  // relative, in 100 ns units
  if (DelayExecution delay = wine_delay()) {
    delay(FALSE, &due);
    return;
  }
  if (HANDLE timer = thread_sleep_timer()) {
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
      return;
    }
  }
  std::this_thread::sleep_for(d);
}

std::string WindowsPlatform::ui_font() const {
  return "Segoe UI";
}

bool WindowsPlatform::animations_enabled() const {
  BOOL on = TRUE;
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0);
  return on != FALSE;
}

Done WindowsPlatform::set_clipboard_text(const std::string& text) const {
  static constexpr char busy[] = "Windows did not let me use the clipboard.";
  std::wstring w = to_wide(text);
  // EmptyClipboard gives the clipboard to the window that opened it; opened
  // without one there is no owner and Windows may refuse the data. A hidden
  // message-only window of this call owns it; the text stays on the
  // clipboard after the window goes.
  const UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           GetModuleHandleW(nullptr), nullptr));
  if (!owner) return fail(busy);
  bool opened = false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(owner.get())) {
      opened = true;
      break;
    }
    Sleep(20);
  }
  if (!opened) return fail(busy);
  struct Closer {
    ~Closer() { CloseClipboard(); }
  } const closer;
  if (!EmptyClipboard()) return fail(busy);
  const std::size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes));
  void* data = block ? GlobalLock(block.get()) : nullptr;
  if (!data) return fail(busy);
  memcpy(data, w.c_str(), bytes);
  GlobalUnlock(block.get());
  if (!SetClipboardData(CF_UNICODETEXT, block.get())) return fail(busy);
  (void)block.release();  // the clipboard owns the memory now
  return done();
}

bool WindowsPlatform::voice_id_available() const {
  return true;
}

std::optional<std::filesystem::path> WindowsPlatform::local_data_dir() const {
  return env_folder("LOCALAPPDATA", "Sorvel");
}

std::optional<std::filesystem::path> WindowsPlatform::roaming_data_dir() const {
  return env_folder("APPDATA", "Sorvel");
}

Done WindowsPlatform::unpack_archive(const std::filesystem::path& archive,
                                     const std::vector<std::string>& members,
                                     const std::filesystem::path& folder) const {
  std::filesystem::path root = env_folder("SystemRoot").value_or(path_from_utf8("C:\\Windows"));
  std::filesystem::path tar = root / L"System32" / L"tar.exe";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(tar, ec))
    return fail("This Windows is too old to unpack the files. Update Windows first.");
  std::vector<std::string> args{"-xf", path_to_utf8(archive), "-C", path_to_utf8(folder)};
  if (!members.empty()) {
    // After "--" a member name that begins with "-" is never read as an option.
    args.push_back("--");
    args.insert(args.end(), members.begin(), members.end());
  }
  auto code = run_hidden_and_wait(tar, args);
  if (!code || *code != 0) return fail("I could not unpack the files. Is the disk full?");
  return done();
}

std::vector<std::filesystem::path> WindowsPlatform::program_folders() const {
  std::vector<std::filesystem::path> out;
  for (const char* var : {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
                          "ProgramData", "APPDATA", "LOCALAPPDATA"}) {
    if (auto p = env_folder(var)) out.push_back(*p);
  }
  return out;
}

std::string WindowsPlatform::main_modifier_name() const {
  return "ctrl";
}

std::shared_ptr<FileShell> WindowsPlatform::file_shell() const {
  return make_windows_file_shell();
}

std::optional<std::uint32_t> WindowsPlatform::local_time_of_day() const {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return static_cast<std::uint32_t>(t.wHour) * 3600 + t.wMinute * 60 + t.wSecond;
}

std::uint64_t unix_seconds_from_file_time(std::uint64_t file_time) {
  constexpr std::uint64_t epoch_1970 = 116444736000000000ULL;
  if (file_time < epoch_1970) return 0;
  return (file_time - epoch_1970) / 10000000ULL;
}

std::uint64_t WindowsPlatform::unix_time() const {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return unix_seconds_from_file_time((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

void WindowsPlatform::beep() const {
  MessageBeep(MB_ICONINFORMATION);
}

}  // namespace sorvel

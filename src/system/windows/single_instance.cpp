#include "system/windows/single_instance.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "system/windows/owners.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

// Windows ends a session or closes the console by waiting only a little for
// the process: the run is asked to end as a later start would ask it, and
// Windows is kept waiting until the run's shut-down is over (the job ended,
// its history record and the task-times rows written, the door files gone),
// at most this long.
constexpr DWORD shut_down_wait_ms = 30'000;

class EventSignal;

// The one signal of this process, which the console's handler reaches.
std::mutex signal_lock;
EventSignal* the_signal = nullptr;

constexpr wchar_t session_class[] = L"SorvelSession";

// The UI loop polls every frame. A look at the event is a system call (under
// Wine a round trip to the wineserver), so one waiting thread takes each
// signal as it comes and the polls only read a count. The same thread keeps
// a hidden window, since only a top-level window hears of a session's end.
class EventSignal final : public InstanceSignal {
 public:
  EventSignal(UniqueHandle event, UniqueHandle stop) : event_(std::move(event)), stop_(std::move(stop)) {
    waiter_ = std::thread([this] { watch(); });
    std::lock_guard g(signal_lock);
    the_signal = this;
  }
  ~EventSignal() override {
    {
      std::lock_guard g(signal_lock);
      the_signal = nullptr;
    }
    // The run's shut-down is over once its signal goes: whoever holds
    // Windows back may let it go on.
    SetEvent(stop_.get());
    waiter_.join();
  }
  EventSignal(const EventSignal&) = delete;
  EventSignal& operator=(const EventSignal&) = delete;

  // Each signal is seen by exactly one poll.
  bool poll() override {
    int n = pending_.load();
    while (n > 0 && !pending_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
  }
  bool session_ending() const override { return ending_.load(); }

  // Asks the run to end and waits until its shut-down is over.
  void end_for_session() {
    ending_ = true;
    pending_.fetch_add(1);
    WaitForSingleObject(stop_.get(), shut_down_wait_ms);
  }

  // Called with signal_lock held: the signal cannot go meanwhile.
  void ask_to_end() {
    ending_ = true;
    pending_.fetch_add(1);
  }
  HANDLE ended() const { return stop_.get(); }

 private:
  static LRESULT CALLBACK session_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_ENDSESSION) {
      auto* self = reinterpret_cast<EventSignal*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (wparam && self) self->end_for_session();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void watch() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = session_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = session_class;
    RegisterClassExW(&wc);
    // Not a message-only window: those hear no broadcast, and the end of the
    // session is one.
    const UniqueWindow window(CreateWindowExW(WS_EX_TOOLWINDOW, session_class, L"Sorvel", WS_POPUP, 0, 0, 0,
                                              0, nullptr, nullptr, wc.hInstance, nullptr));
    if (window) SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const HANDLE both[] = {stop_.get(), event_.get()};
    for (;;) {
      // The event resets itself when this wait takes it, so each signal is
      // counted once.
      const DWORD woke = MsgWaitForMultipleObjects(2, both, FALSE, INFINITE, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0 + 1) {
        pending_.fetch_add(1);
      } else if (woke == WAIT_OBJECT_0 + 2) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      } else {
        break;
      }
    }
  }

  UniqueHandle event_;
  UniqueHandle stop_;
  std::atomic<int> pending_{0};
  std::atomic<bool> ending_{false};
  std::thread waiter_;
};

// A console closed, or the session of a program without windows ends: the
// same as the window's word. Without a run the default handler ends the
// process at once, as before.
BOOL WINAPI console_closing(DWORD kind) {
  if (kind != CTRL_CLOSE_EVENT && kind != CTRL_LOGOFF_EVENT && kind != CTRL_SHUTDOWN_EVENT) return FALSE;
  HANDLE ended = nullptr;
  {
    std::lock_guard g(signal_lock);
    if (!the_signal) return FALSE;
    the_signal->ask_to_end();
    // A copy of the handle outlives the signal's own.
    if (!DuplicateHandle(GetCurrentProcess(), the_signal->ended(), GetCurrentProcess(), &ended, SYNCHRONIZE,
                         FALSE, 0))
      ended = nullptr;
  }
  if (ended) {
    WaitForSingleObject(ended, shut_down_wait_ms);
    CloseHandle(ended);
  }
  return TRUE;
}

std::atomic<HWND> the_page_window{nullptr};

}  // namespace

std::unique_ptr<InstanceSignal> claim_named_instance(const wchar_t* name, bool signal_running) {
  UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, name));
  // No event at all counts as another copy running: better to refuse a start
  // than to run two copies that fight over the mouse.
  if (!event) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (signal_running) SetEvent(event.get());
    return nullptr;
  }
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return nullptr;
  static const bool handled = SetConsoleCtrlHandler(console_closing, TRUE) != FALSE;
  (void)handled;
  return std::make_unique<EventSignal>(std::move(event), std::move(stop));
}

void set_page_window(HWND window) {
  the_page_window.store(window);
}
HWND page_window() {
  return the_page_window.load();
}

std::unique_ptr<InstanceSignal> WindowsPlatform::claim_single_instance(bool signal_running) const {
  return claim_named_instance(instance_event_name, signal_running);
}

bool WindowsPlatform::wake_running_copy() const {
  HWND window = FindWindowW(L"SorvelWindow", nullptr);
  if (!window) return false;
  // Windows lets a process take the foreground only when the foreground owner
  // allows it; allow just the running copy, not every process.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != 0) AllowSetForegroundWindow(process);
  return PostMessageW(window, app_window_message, 2, 0) != FALSE;
}

void WindowsPlatform::post_to_window(AppWindowCommand command) const {
  if (HWND window = page_window()) PostMessageW(window, app_window_message, command, 0);
}

}  // namespace sorvel

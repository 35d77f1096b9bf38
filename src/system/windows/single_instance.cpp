#include "system/windows/single_instance.h"

#include <atomic>
#include <thread>
#include <utility>

#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

// The UI loop polls every frame. A look at the event is a system call (under
// Wine a round trip to the wineserver), so one waiting thread takes each
// signal as it comes and the polls only read a count.
class EventSignal final : public InstanceSignal {
 public:
  EventSignal(UniqueHandle event, UniqueHandle stop) : event_(std::move(event)), stop_(std::move(stop)) {
    waiter_ = std::thread([this] {
      const HANDLE both[] = {stop_.get(), event_.get()};
      // The event resets itself when this wait takes it, so each signal is
      // counted once.
      while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) pending_.fetch_add(1);
    });
  }
  ~EventSignal() override {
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

 private:
  UniqueHandle event_;
  UniqueHandle stop_;
  std::atomic<int> pending_{0};
  std::thread waiter_;
};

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

#include "system/windows/single_instance.h"

#include <atomic>
#include <utility>

#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

class EventSignal final : public InstanceSignal {
 public:
  explicit EventSignal(UniqueHandle event) : event_(std::move(event)) {}

  // The event resets itself when this wait takes it, so each signal is seen
  // by exactly one poll.
  bool poll() override { return WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

 private:
  UniqueHandle event_;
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
  return std::make_unique<EventSignal>(std::move(event));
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

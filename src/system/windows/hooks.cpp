// The input watch: low-level mouse and keyboard hooks on a thread of their
// own ("watchers"), and the Platform operations that read what they keep.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "channel.h"
#include "system/windows/dpi.h"
#include "system/windows/input.h"
#include "system/windows/owners.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

constexpr char cannot_watch_text[] = "I could not start watching your mouse and keyboard.";

Instant now_instant() {
  return WindowsPlatform().clock_now();
}

class WindowsHookSystem final : public HookSystem {
 public:
  Instant clock_now() const override { return now_instant(); }
  std::uint32_t tick_count() const override { return GetTickCount(); }
  bool buttons_swapped() const override { return GetSystemMetrics(SM_SWAPBUTTON) != 0; }
  bool on_sorvel_at(std::int32_t x, std::int32_t y) const override {
    HWND at = WindowFromPoint(POINT{x, y});
    if (!at) return false;
    HWND root = GetAncestor(at, GA_ROOT);
    DWORD pid = 0;
    GetWindowThreadProcessId(root ? root : at, &pid);
    return pid == GetCurrentProcessId();
  }
  std::pair<std::int32_t, std::int32_t> cursor() const override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }
  bool any_key_down() const override { return WindowsPlatform().any_key_down(); }
};

const WindowsHookSystem hook_system;

// Whether a hook thread is still in its loop, set by the thread itself: a
// wait on the thread's handle would be a round trip to the wineserver, and
// the liveness is asked at every change of the control state.
struct HookThreadRun {
  std::atomic<bool> running{true};
};

// The registered hook thread's run; replaced by each successful watch_input.
std::mutex registration_lock;
std::shared_ptr<HookThreadRun> hook_run;

using HookMouseMessage = MouseHookRecord::Message;
using HookButton = MouseHookRecord::Button;

// The low-level mouse messages as the hook rules name them; any other
// message is HookMouseMessage::Other.
struct MouseMessageName {
  WPARAM message;
  HookMouseMessage kind;
  HookButton button;
};
constexpr MouseMessageName mouse_messages[] = {
    {WM_LBUTTONDOWN, HookMouseMessage::ButtonDown, HookButton::Left},
    {WM_RBUTTONDOWN, HookMouseMessage::ButtonDown, HookButton::Right},
    {WM_MBUTTONDOWN, HookMouseMessage::ButtonDown, HookButton::Middle},
    {WM_XBUTTONDOWN, HookMouseMessage::ButtonDown, HookButton::Extra},
    {WM_LBUTTONUP, HookMouseMessage::ButtonUp, HookButton::Left},
    {WM_RBUTTONUP, HookMouseMessage::ButtonUp, HookButton::Right},
    {WM_MBUTTONUP, HookMouseMessage::ButtonUp, HookButton::Middle},
    {WM_XBUTTONUP, HookMouseMessage::ButtonUp, HookButton::Extra},
    {WM_MOUSEWHEEL, HookMouseMessage::Wheel, HookButton::Left},
    {WM_MOUSEHWHEEL, HookMouseMessage::Wheel, HookButton::Left},
    {WM_MOUSEMOVE, HookMouseMessage::Move, HookButton::Left},
};

LRESULT CALLBACK mouse_hook(int code, WPARAM message, LPARAM data) {
  if (code >= 0) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    MouseHookRecord r;
    for (const auto& name : mouse_messages) {
      if (name.message != message) continue;
      r.message = name.kind;
      r.button = name.button;
      break;
    }
    r.x = m->pt.x;
    r.y = m->pt.y;
    r.injected = (m->flags & LLMHF_INJECTED) != 0;
    r.extra = m->dwExtraInfo;
    r.time = m->time;
    on_mouse_record(r, input_watch_state(), hook_system);
  }
  return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) {
  if (code >= 0) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    KeyHookRecord r;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
      r.message = HookKeyMessage::Down;
    } else if (message == WM_KEYUP || message == WM_SYSKEYUP) {
      r.message = HookKeyMessage::Up;
    }
    r.virtual_key = k->vkCode;
    r.injected = (k->flags & LLKHF_INJECTED) != 0;
    r.alt_down = (k->flags & LLKHF_ALTDOWN) != 0;
    r.extra = k->dwExtraInfo;
    r.time = k->time;
    if (on_key_record(r, input_watch_state(), hook_system)) return 1;
  }
  return CallNextHookEx(nullptr, code, message, data);
}

struct WatchersStart {
  Sender<bool> ready;
  std::shared_ptr<HookThreadRun> run;
};

DWORD WINAPI watchers_main(void* given) {
  std::unique_ptr<WatchersStart> start(static_cast<WatchersStart*>(given));
  // Every way out of this function ends the watch, once the hooks are gone.
  struct Ended {
    std::shared_ptr<HookThreadRun> run;
    ~Ended() { run->running.store(false); }
  } ended{start->run};
  Sender<bool>& ready = start->ready;
  // Hook points are then physical pixels, as every coordinate in Sorvel is.
  use_physical_pixels();
  POINT rest{};
  if (GetCursorPos(&rest)) input_watch_state().resting.set(rest.x, rest.y);
  HINSTANCE module = GetModuleHandleW(nullptr);
  const UniqueHook mouse(SetWindowsHookExW(WH_MOUSE_LL, mouse_hook, module, 0));
  if (!mouse) {
    ready.send(false);
    return 1;
  }
  const UniqueHook keyboard(SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, module, 0));
  ready.send(static_cast<bool>(keyboard));
  ready.reset();
  if (!keyboard) return 1;
  // The system calls the hooks through this thread's message loop.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace

InputWatchState& input_watch_state() {
  static InputWatchState state;
  return state;
}

OwnInputMark::Ticket note_own_input() {
  return input_watch_state().own_input.note(now_instant());
}

void withdraw_own_input(OwnInputMark::Ticket ticket) {
  input_watch_state().own_input.withdraw(ticket);
}

Done WindowsPlatform::watch_input(std::shared_ptr<ControlEventQueue> queue) const {
  if (!input_watch_state().set_queue(std::move(queue))) return fail(cannot_watch_text);
  auto [ready_sender, ready] = make_channel<bool>(1);
  auto run = std::make_shared<HookThreadRun>();
  auto* start = new WatchersStart{std::move(ready_sender), run};
  const UniqueHandle thread(CreateThread(nullptr, 0, watchers_main, start, 0, nullptr));
  if (!thread) {
    delete start;
    return fail(cannot_watch_text);
  }
  {
    std::lock_guard g(registration_lock);
    hook_run = std::move(run);
  }
  auto installed = ready.recv_for(std::chrono::seconds(2));
  if (!installed || !*installed) return fail(cannot_watch_text);
  return done();
}

bool WindowsPlatform::input_watch_alive() const {
  {
    std::lock_guard g(registration_lock);
    if (!hook_run || !hook_run->running.load()) return false;
  }
  return !input_watch_state().own_input.overdue(clock_now());
}

bool WindowsPlatform::any_key_down() const {
  for (int vk = 1; vk <= 254; ++vk) {
    if (GetAsyncKeyState(vk) & 0x8000) return true;
  }
  return false;
}

bool WindowsPlatform::set_tab_gesture_window(const TabGestureWindow& w) const {
  input_watch_state().tab.set_window(w);
  return input_watch_alive();
}

std::vector<PrimaryClick> WindowsPlatform::take_primary_clicks() const {
  return input_watch_state().clicks.take();
}

}  // namespace sorvel

// Platform watch_talk_key: the talk key as a system hot key on a thread of
// its own, reporting each press and, once the key is let go, the release.
#include <windows.h>

#include <chrono>
#include <memory>

#include "channel.h"
#include "system/windows/owners.h"
#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

namespace sorvel {

namespace {

struct TalkKeyStart {
  TalkKey key;
  Sender<bool> ready;
  Sender<bool> events;
};

constexpr int talk_hot_key_id = 1;

DWORD WINAPI talk_key_main(void* start_data) {
  std::unique_ptr<TalkKeyStart> start(static_cast<TalkKeyStart*>(start_data));
  // The hot key belongs to a hidden message-only window of this thread, not
  // to the thread itself: Wine's server dies on a thread's hot key pressed
  // while another program's window has the keyboard focus, taking every
  // program with it. The window's messages still come to this thread's
  // queue. The no-repeat flag makes a held key one press, not a stream.
  const UniqueWindow window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleW(nullptr), nullptr));
  const bool registered =
      window && RegisterHotKey(window.get(), talk_hot_key_id, start->key.modifiers | MOD_NOREPEAT,
                               start->key.virtual_key) != FALSE;
  start->ready.send(registered);
  start->ready.reset();
  if (!registered) return 1;
  const WindowsPlatform platform;
  const int main_key = static_cast<int>(start->key.virtual_key);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message != WM_HOTKEY) {
      DispatchMessageW(&msg);
      continue;
    }
    if (!start->events.send(true)) break;
    // Only the main key ends the hold: letting go of a modifier first is
    // how people release chords.
    while (GetAsyncKeyState(main_key) & 0x8000) platform.sleep(std::chrono::milliseconds(15));
    if (!start->events.send(false)) break;
  }
  UnregisterHotKey(window.get(), talk_hot_key_id);
  return 0;
}

}  // namespace

Done WindowsPlatform::watch_talk_key(const TalkKey& key, Sender<bool> events) const {
  auto [ready_sender, ready] = make_channel<bool>(1);
  auto* start = new TalkKeyStart{key, std::move(ready_sender), std::move(events)};
  // The thread runs on its own; its handle is not needed.
  const UniqueHandle thread(CreateThread(nullptr, 0, talk_key_main, start, 0, nullptr));
  if (!thread) {
    delete start;
    return fail("The talk key could not be watched.");
  }
  auto registered = ready.recv();
  if (!registered || !*registered) return fail("Another program is using the talk key.");
  return done();
}

}  // namespace sorvel

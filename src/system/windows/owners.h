#pragma once
// Owners of the Windows objects that are not kernel handles, each released by
// its own call: the same shape as UniqueHandle (get, release, reset), one
// alias per kind.
#include <windows.h>

#include <utility>

namespace sorvel {

template <class T, void (*Close)(T)>
class UniqueOwner {
 public:
  UniqueOwner() = default;
  explicit UniqueOwner(T value) : value_(value) {}
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  UniqueOwner(UniqueOwner&& other) noexcept : value_(other.release()) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueOwner() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != T{}; }

  T release() { return std::exchange(value_, T{}); }

  void reset(T value = T{}) {
    T old = std::exchange(value_, value);
    if (old != T{}) Close(old);
  }

 private:
  T value_{};
};

namespace owner_close {
inline void release_screen_dc(HDC dc) {
  ReleaseDC(nullptr, dc);
}
inline void delete_dc(HDC dc) {
  DeleteDC(dc);
}
inline void delete_bitmap(HBITMAP bitmap) {
  DeleteObject(bitmap);
}
inline void free_global(HGLOBAL block) {
  GlobalFree(block);
}
inline void destroy_window(HWND window) {
  DestroyWindow(window);
}
inline void unhook(HHOOK hook) {
  UnhookWindowsHookEx(hook);
}
}  // namespace owner_close

// The screen's device context from GetDC(nullptr).
using ScreenDc = UniqueOwner<HDC, owner_close::release_screen_dc>;
// A device context of our own from CreateCompatibleDC.
using UniqueMemoryDc = UniqueOwner<HDC, owner_close::delete_dc>;
using UniqueBitmap = UniqueOwner<HBITMAP, owner_close::delete_bitmap>;
// Global memory until the system takes it (SetClipboardData).
using UniqueGlobal = UniqueOwner<HGLOBAL, owner_close::free_global>;
// A window of our own; destroyed on the thread that made it.
using UniqueWindow = UniqueOwner<HWND, owner_close::destroy_window>;
// A hook procedure of ours; unhooked on the thread that set it.
using UniqueHook = UniqueOwner<HHOOK, owner_close::unhook>;

}  // namespace sorvel

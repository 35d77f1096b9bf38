#pragma once
// The owner of one kernel handle. Windows answers failure with NULL from some
// calls and INVALID_HANDLE_VALUE from others, so both count as "none" here and
// neither is ever closed.
#include <windows.h>

#include <utility>

namespace sorvel {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return valid(h_); }

  HANDLE release() { return std::exchange(h_, nullptr); }

  void reset(HANDLE h = nullptr) {
    HANDLE old = std::exchange(h_, h);
    if (valid(old)) CloseHandle(old);
  }

 private:
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  HANDLE h_ = nullptr;
};

}  // namespace sorvel

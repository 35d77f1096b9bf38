#pragma once
// COM for the calling thread while this lives: joins whatever apartment the
// thread already has, else enters the multithreaded one.
#include <objbase.h>
#include <windows.h>

namespace sorvel {

class ComThread {
 public:
  ComThread() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComThread() {
    if (entered_) CoUninitialize();
  }
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;

 private:
  bool entered_;
};

}  // namespace sorvel

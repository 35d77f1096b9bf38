#pragma once
// A Console that keeps what a command printed, for host tests of commands.
// Workers of an app run print from their own threads, so writes take a lock;
// tests read the texts once those threads are done.
#include <mutex>
#include <string>
#include <string_view>

#include "console.h"

namespace sorvel::testing {

class CapturedConsole final : public Console {
 public:
  void out(std::string_view t) override {
    std::lock_guard g(lock);
    out_text += t;
  }
  void err(std::string_view t) override {
    std::lock_guard g(lock);
    err_text += t;
  }
  std::mutex lock;
  std::string out_text, err_text;
};

}  // namespace sorvel::testing

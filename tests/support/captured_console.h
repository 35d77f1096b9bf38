#pragma once
// A Console that keeps what a command printed, for host tests of commands.
#include <string>
#include <string_view>

#include "console.h"

namespace sorvel::testing {

class CapturedConsole final : public Console {
 public:
  void out(std::string_view t) override { out_text += t; }
  void err(std::string_view t) override { err_text += t; }
  std::string out_text, err_text;
};

}  // namespace sorvel::testing

#pragma once
// Where the command-line modes write: results and hints to standard output,
// failures to standard error. Writes never fail loudly: a closed stream just
// loses the text.
#include <string_view>

namespace sorvel {

class Console {
 public:
  virtual ~Console() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

}  // namespace sorvel

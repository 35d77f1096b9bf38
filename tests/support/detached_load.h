#pragma once
// Many threads started through start_detached at once, for the host and the
// Windows tests alike.
#include <chrono>
#include <cstddef>

namespace sorvel::testing {

struct DetachedLoad {
  std::size_t ran = 0;       // threads whose work ran
  std::size_t distinct = 0;  // distinct arguments those threads saw
  bool in_time = false;      // every thread ran before the limit
};

// `starters` threads each start `each` threads, every one with a move-only
// argument of its own; waits at most `limit` for all of them to run.
DetachedLoad start_many_detached(std::size_t starters, std::size_t each, std::chrono::milliseconds limit);

}  // namespace sorvel::testing

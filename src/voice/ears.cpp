#include "voice/ears.h"

#include <algorithm>

namespace sorvel {

bool take_cancelled(EarsCancelList& list, std::uint64_t number) {
  std::lock_guard g(list.lock);
  const bool cancelled = std::find(list.numbers.begin(), list.numbers.end(), number) != list.numbers.end();
  if (cancelled) std::erase_if(list.numbers, [&](std::uint64_t n) { return n <= number; });
  return cancelled;
}

}  // namespace sorvel

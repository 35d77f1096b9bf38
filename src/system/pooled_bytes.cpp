#include "system/pooled_bytes.h"

#include <array>
#include <mutex>

namespace sorvel {

namespace {

// A few blocks are enough: a step holds two screen copies while it waits for
// a still screen, one more in the picture it keeps, and one shrunk picture
// while it is encoded. One pool for the whole process rather than one a
// thread, so that a picture made on one thread and dropped on another still
// comes back, and so that what the pool holds has one bound.
constexpr std::size_t kSlots = 4;

struct Pool {
  std::mutex lock;
  std::array<std::vector<std::uint8_t>, kSlots> blocks;
  std::array<std::uint64_t, kSlots> given_at{};
  std::uint64_t clock = 0;
};

// Never destroyed, so that a picture freed while the process ends still finds
// it.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

}  // namespace

void PooledBytes::give_back() noexcept {
  if (capacity() < kPooledBytesMin) return;
  std::vector<std::uint8_t> block(std::move(static_cast<Base&>(*this)));
  block.clear();
  std::vector<std::uint8_t> dropped;
  Pool& p = pool();
  {
    std::lock_guard g(p.lock);
    // An empty slot, or else the one given back longest ago.
    std::size_t slot = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (p.blocks[i].capacity() == 0) {
        slot = i;
        break;
      }
      if (p.given_at[i] < p.given_at[slot]) slot = i;
    }
    dropped = std::move(p.blocks[slot]);
    p.blocks[slot] = std::move(block);
    p.given_at[slot] = ++p.clock;
  }
  // `dropped` is freed here, outside the lock.
}

PooledBytes take_pooled_bytes(std::size_t size) {
  PooledBytes out;
  if (size >= kPooledBytesMin) {
    Pool& p = pool();
    std::lock_guard g(p.lock);
    // The smallest block that holds the size, and none more than twice it,
    // so that a small picture does not keep a large block from a large one.
    std::size_t best = kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
      const std::size_t c = p.blocks[i].capacity();
      if (c < size || c / 2 > size) continue;
      if (best == kSlots || c < p.blocks[best].capacity()) best = i;
    }
    if (best != kSlots) {
      static_cast<std::vector<std::uint8_t>&>(out) = std::move(p.blocks[best]);
      p.blocks[best] = {};
      p.given_at[best] = 0;
      return out;
    }
  }
  out.reserve(size);
  return out;
}

}  // namespace sorvel

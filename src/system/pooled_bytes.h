#pragma once
// A byte vector for pictures: screen copies and their shrunk forms are made
// again and again at the same few sizes, several megabytes each. A block that
// large is given back to the system when freed (the Windows heap does so above
// its large-block threshold, and Wine always), so every fresh one is fresh
// pages, zeroed and mapped again: about a millisecond per 4 MB under Wine,
// paid at every picture. A large PooledBytes therefore hands its storage to a
// small process-wide pool when it is destroyed or assigned over, and
// take_pooled_bytes gives it to the next picture of that size.
//
// Storage reaches the pool only from a vector that is letting go of it, so no
// two pictures ever share a buffer. Everything else is a plain
// std::vector<std::uint8_t>, which it converts to and from.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sorvel {

class PooledBytes : public std::vector<std::uint8_t> {
 public:
  using Base = std::vector<std::uint8_t>;
  using Base::Base;
  PooledBytes() = default;
  PooledBytes(const Base& bytes) : Base(bytes) {}
  PooledBytes(Base&& bytes) noexcept : Base(std::move(bytes)) {}
  PooledBytes(const PooledBytes&) = default;
  PooledBytes(PooledBytes&&) noexcept = default;
  PooledBytes& operator=(const PooledBytes&) = default;
  PooledBytes& operator=(PooledBytes&& other) noexcept {
    if (this != &other) {
      give_back();
      Base::operator=(std::move(static_cast<Base&>(other)));
    }
    return *this;
  }
  PooledBytes& operator=(Base&& bytes) noexcept {
    if (this != &bytes) {
      give_back();
      Base::operator=(std::move(bytes));
    }
    return *this;
  }
  PooledBytes& operator=(const Base& bytes) {
    Base::operator=(bytes);
    return *this;
  }
  ~PooledBytes() { give_back(); }

 private:
  void give_back() noexcept;
};

// An empty vector whose capacity holds at least `size` bytes: kept storage
// when the pool has a block that fits (filling it with assign or insert then
// touches no fresh pages), otherwise a new block of exactly that size. Throws
// std::bad_alloc as reserve does.
PooledBytes take_pooled_bytes(std::size_t size);

// Blocks smaller than this are left to the heap, which reuses them itself.
inline constexpr std::size_t kPooledBytesMin = std::size_t{512} * 1024;

}  // namespace sorvel

#pragma once
// SHA-256 through the system's own cryptography, so no hash code of ours has to
// be trusted with checking downloads and ready-made guides.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "result.h"

namespace sorvel {

using Sha256 = std::array<std::uint8_t, 32>;

// A digest fed in pieces, for files too large to hold in memory. Any failure
// of the system is kept and reported by finish(), so callers need not check
// every piece.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added; the stream is used up afterwards.
  [[nodiscard]] Result<Sha256> finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

[[nodiscard]] Result<Sha256> sha256(std::string_view bytes);

// The digest as 64 lowercase hexadecimal digits.
[[nodiscard]] Result<std::string> sha256_hex(std::string_view bytes);
[[nodiscard]] Result<std::string> finish_hex(Sha256Stream& stream);

}  // namespace sorvel

#pragma once
// Known SHA-256 digests, shared by the host and the Windows tests so both
// implementations answer to one table: the standard's own examples, a million
// "a", and every length around the 56-byte boundary where the padding needs a
// second block.
#include <algorithm>
#include <string>
#include <vector>

#include "system/digest.h"

namespace sorvel::testing {

struct Sha256Case {
  std::string input;
  std::string hex;
};

// Bytes (i*7+3) mod 256 for i below n: not text, so high bytes are covered too.
inline std::string sha256_pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + 3) % 256));
  return s;
}

inline std::vector<Sha256Case> sha256_cases() {
  std::vector<Sha256Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  const char* by_length[] = {
      "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b",  // 55
      "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27",  // 56
      "35df609437dcfea3279283ab79fd554e2bf78f8f7ae2de532d8ee300b09e8f73",  // 57
      "9afd9e8bcdb57c7c3a445ee45dd8050df9e187efe7f35506dbbfd91262292f08",  // 58
      "3f67cd873703688f9cfe32074b65caec62498407c9556c91368f4575383c25ae",  // 59
      "06659a8b0876d0ea2a601ae653912d113996bcfcd772b262e4bd866984d3bfb3",  // 60
      "4a28a6c40a8e8306eda3f334638ec1028415607a8c6989d48b864ac79106b5f3",  // 61
      "5b50d7a374c35bf46f501a178cceb2cfe649cd8f96c4a21d57377fcbb0eec4ab",  // 62
      "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055",  // 63
      "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241",  // 64
      "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e",  // 65
  };
  for (std::size_t n = 55; n <= 65; ++n) cases.push_back({sha256_pattern(n), by_length[n - 55]});
  return cases;
}

// The digest of `input` fed in pieces of `piece` bytes, so a stream that lost
// or repeated bytes at a piece boundary shows against the table.
inline std::string sha256_in_pieces(std::string_view input, std::size_t piece) {
  Sha256Stream stream;
  for (std::size_t at = 0; at < input.size(); at += piece)
    stream.add(input.substr(at, std::min(piece, input.size() - at)));
  Result<std::string> hex = finish_hex(stream);
  return hex ? *hex : hex.error();
}

}  // namespace sorvel::testing

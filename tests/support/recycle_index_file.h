#pragma once
// Recycle Bin index files ("$I...") as Windows writes them, for tests.
#include <cstdint>
#include <string>

namespace sorvel::testing {

inline void put_u64_le(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_utf16_le(std::string& out, const std::u16string& units) {
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
}

// Version 1 with its fixed 260-unit path field, version 2 with its length.
inline std::string recycle_index_file(std::uint64_t version, std::uint64_t deleted,
                                      const std::u16string& path) {
  std::string out;
  put_u64_le(out, version);
  put_u64_le(out, 1234);
  put_u64_le(out, deleted);
  if (version == 2) {
    const std::uint32_t n = static_cast<std::uint32_t>(path.size() + 1);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    put_utf16_le(out, path + u'\0');
  } else {
    std::u16string field = path;
    field.resize(260, u'\0');
    put_utf16_le(out, field);
  }
  return out;
}

}  // namespace sorvel::testing

#pragma once
// The id Chrome gives an unpacked add-on whose manifest carries this key.
#include <optional>
#include <string>
#include <string_view>

#include "base64.h"
#include "system/digest.h"

namespace sorvel::testing {

// Chrome's rule: the first 16 bytes of the SHA-256 of the key's DER bytes,
// each half-byte written as a letter from "a" to "p". None for a key that is
// not base64.
inline std::optional<std::string> chrome_id_of_key(std::string_view key) {
  std::optional<std::string> der = base64_decode(key);
  if (!der) return std::nullopt;
  Result<Sha256> digest = sha256(*der);
  if (!digest) return std::nullopt;
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + ((*digest)[i] >> 4));
    id += static_cast<char>('a' + ((*digest)[i] & 15));
  }
  return id;
}

}  // namespace sorvel::testing

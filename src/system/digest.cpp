#include "system/digest.h"

#include "text.h"

namespace sorvel {

Result<std::string> sha256_hex(std::string_view bytes) {
  Result<Sha256> digest = sha256(bytes);
  if (!digest) return fail(digest.error());
  return to_hex(*digest);
}

}  // namespace sorvel

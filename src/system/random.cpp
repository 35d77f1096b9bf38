#include "system/random.h"

#include "text.h"

namespace sorvel {

Result<std::string> random_token() {
  auto bytes = random_16_bytes();
  if (!bytes) return fail(bytes.error());
  return to_hex(*bytes);
}

}  // namespace sorvel

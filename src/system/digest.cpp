#include "system/digest.h"

#include "text.h"

namespace sorvel {

Result<Sha256> sha256(std::string_view bytes) {
  Sha256Stream stream;
  stream.add(bytes);
  return stream.finish();
}

Result<std::string> finish_hex(Sha256Stream& stream) {
  Result<Sha256> digest = stream.finish();
  if (!digest) return fail(digest.error());
  return to_hex(*digest);
}

Result<std::string> sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.add(bytes);
  return finish_hex(stream);
}

}  // namespace sorvel

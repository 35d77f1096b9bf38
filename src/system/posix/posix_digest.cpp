// SHA-256 for the host tests, from the system's libcrypto.
#include <openssl/evp.h>

#include "system/digest.h"

namespace sorvel {

Result<Sha256> sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != out.size())
    return fail("The system could not compute a digest.");
  return out;
}

}  // namespace sorvel

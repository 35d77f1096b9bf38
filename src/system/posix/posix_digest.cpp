// SHA-256 for the host tests, from the system's libcrypto.
#include <openssl/evp.h>

#include "system/digest.h"

namespace sorvel {

struct Sha256Stream::State {
  EVP_MD_CTX* context = nullptr;
  bool broken = false;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->broken =
      state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256Stream::~Sha256Stream() {
  if (state_->context) EVP_MD_CTX_free(state_->context);
}

void Sha256Stream::add(std::string_view bytes) {
  if (state_->broken || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) state_->broken = true;
}

Result<Sha256> Sha256Stream::finish() {
  Sha256 out{};
  unsigned int size = 0;
  if (state_->broken || EVP_DigestFinal_ex(state_->context, out.data(), &size) != 1 || size != out.size()) {
    state_->broken = true;
    return fail("The system could not compute a digest.");
  }
  state_->broken = true;  // a finished context takes no more bytes
  return out;
}

}  // namespace sorvel

// SHA-256 through BCrypt. mingw-w64 lacks the SHA-256 pseudo-handle, so the
// algorithm provider is opened for each digest; that costs far less than the
// files it is used on.
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

#include "system/digest.h"

namespace sorvel {

namespace {

class AlgorithmProvider {
 public:
  AlgorithmProvider() = default;
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  ~AlgorithmProvider() {
    if (h_) BCryptCloseAlgorithmProvider(h_, 0);
  }
  BCRYPT_ALG_HANDLE* out() { return &h_; }
  BCRYPT_ALG_HANDLE get() const { return h_; }

 private:
  BCRYPT_ALG_HANDLE h_ = nullptr;
};

class HashObject {
 public:
  HashObject() = default;
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;
  ~HashObject() {
    if (h_) BCryptDestroyHash(h_);
  }
  BCRYPT_HASH_HANDLE* out() { return &h_; }
  BCRYPT_HASH_HANDLE get() const { return h_; }

 private:
  BCRYPT_HASH_HANDLE h_ = nullptr;
};

constexpr std::string_view no_digest = "Windows could not compute a digest.";

}  // namespace

struct Sha256Stream::State {
  AlgorithmProvider provider;
  HashObject hash;
  bool broken = false;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->broken = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(state_->provider.out(),
                                                               BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
                   !BCRYPT_SUCCESS(BCryptCreateHash(state_->provider.get(), state_->hash.out(), nullptr, 0,
                                                    nullptr, 0, 0));
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
  // BCryptHashData takes a ULONG length, so large inputs go in pieces.
  std::size_t done = 0;
  while (!state_->broken && done < bytes.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash.get(), data, chunk, 0))) state_->broken = true;
    done += chunk;
  }
}

Result<Sha256> Sha256Stream::finish() {
  Sha256 out{};
  if (state_->broken ||
      !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash.get(), out.data(), static_cast<ULONG>(out.size()), 0))) {
    state_->broken = true;
    return fail(std::string(no_digest));
  }
  state_->broken = true;  // a finished hash object takes no more bytes
  return out;
}

}  // namespace sorvel

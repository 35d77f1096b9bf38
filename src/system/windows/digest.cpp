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

Result<Sha256> sha256(std::string_view bytes) {
  AlgorithmProvider provider;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(provider.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return fail(std::string(no_digest));
  HashObject hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider.get(), hash.out(), nullptr, 0, nullptr, 0, 0)))
    return fail(std::string(no_digest));
  // BCryptHashData takes a ULONG length, so large inputs go in pieces.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done));
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), data, chunk, 0))) return fail(std::string(no_digest));
    done += chunk;
  }
  Sha256 out{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0)))
    return fail(std::string(no_digest));
  return out;
}

}  // namespace sorvel

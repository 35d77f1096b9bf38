// Stored keys in the Windows Credential Manager, and files locked to the
// Windows user with data protection.
#include <windows.h>
// After windows.h, which they need.
#include <dpapi.h>
#include <wincred.h>

#include <vector>

#include "system/api_keys.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

std::wstring key_target(const std::string& name) {
  return to_wide("Sorvel/" + name);
}

// The secret's copy is wiped on every path; SecureZeroMemory is never dropped
// by the compiler as a dead store.
class WipedBytes {
 public:
  explicit WipedBytes(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  ~WipedBytes() {
    if (!bytes_.empty()) SecureZeroMemory(bytes_.data(), bytes_.size());
  }
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  BYTE* data() { return bytes_.data(); }
  DWORD size() const { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<BYTE> bytes_;
};

std::optional<std::string> read_stored_key(const std::string& name) {
  const std::wstring target = key_target(name);
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential) || !credential) return std::nullopt;
  std::string secret;
  if (credential->CredentialBlob && credential->CredentialBlobSize >= 1 &&
      credential->CredentialBlobSize <= longest_key)
    secret.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
  CredFree(credential);
  if (!readable_secret(secret)) return std::nullopt;
  return secret;
}

Result<std::string> data_protection(const std::string& bytes, bool lock) {
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  const BOOL worked =
      lock ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
           : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!worked) return fail(lock ? "Windows could not lock the file." : "Windows could not unlock the file.");
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (!lock && out.pbData) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace

std::optional<std::string> WindowsPlatform::read_key(const std::string& name) const {
  return read_stored_key(name);
}

Done WindowsPlatform::store_key(const std::string& name, const std::optional<std::string>& key) const {
  const std::wstring target = key_target(name);
  if (!key) {
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return done();
    // Nothing to remove is no failure; a key still there is.
    if (read_stored_key(name)) return fail("Windows did not let me remove the key.");
    return done();
  }
  if (key->empty() || key->size() > longest_key) return fail("That does not look like a key.");
  WipedBytes secret(*key);
  std::wstring user = L"Sorvel";
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.UserName = user.data();
  credential.CredentialBlobSize = secret.size();
  credential.CredentialBlob = secret.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&credential, 0)) return fail("Windows did not let me keep the key.");
  return done();
}

Result<std::string> WindowsPlatform::protect_bytes(const std::string& bytes) const {
  return data_protection(bytes, true);
}

Result<std::string> WindowsPlatform::unprotect_bytes(const std::string& bytes) const {
  return data_protection(bytes, false);
}

}  // namespace sorvel

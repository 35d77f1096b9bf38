#pragma once
// The public key of Sorvel's own Chrome add-on and the id Chrome derives from
// it. The key goes into the add-on's manifest; the id makes the one origin
// that the native-messaging host lets in. Only the public half exists: the
// add-on is installed unpacked from Sorvel's own files, so nothing is signed.
#include <string_view>

namespace sorvel {

// Base64 of the DER SubjectPublicKeyInfo of an RSA-2048 key.
inline constexpr std::string_view addon_public_key =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA2W8spKY5k9HlCWa+"
    "5IvlWiaHYXVgYLHBlqp70oGfWthvn9a5PfFlCmzUvTTeIKZ3IsM1jY06klGohnyUVxm7T1e9+HQ00dcLuiR+t6Oy+wO468VrS//"
    "o7su2oKJvznxGbgItj7P0SWfhL7T+2BOXF2/Jln1mRwcBbWRXBmYFTBNFwlFSV0jvtbxaHXbflub/yUXCKapIxxzppe+1tE/"
    "vRKVJSz9W9R+GfM9m/bwgLrHRH7XrRD/9yG9j3KFstYHbm4FxYZMgr3Ek1r0cZlLvttzetYmyC7jNl3XET0IGWIvN2Fz/p78iZTg//"
    "ahuBc7a6/nkM+MXRzLnVwA1BuW7FQIDAQAB";

// Chrome's rule: the first 16 bytes of the key's SHA-256, each half-byte
// written as a letter from "a" to "p".
inline constexpr std::string_view addon_id = "nigfaoomfpndeibjkbeibggcehilbacf";

inline constexpr std::string_view addon_origin = "chrome-extension://nigfaoomfpndeibjkbeibggcehilbacf/";

// The "version" of the manifest Sorvel writes; an add-on that says hello
// with another one runs older files and is asked to reload.
inline constexpr std::string_view addon_version = "1.0";

}  // namespace sorvel

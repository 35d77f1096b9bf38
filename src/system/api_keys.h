#pragma once
// The three service keys: from the environment first, then from the
// credential store. A key is never put into a sentence or printed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

enum class ApiKeyKind : std::uint8_t { Claude, Gemini, Sarvam };

enum class KeySource : std::uint8_t { Environment = 0, Stored = 1, None = 2 };

// ANTHROPIC_API_KEY, GEMINI_API_KEY, SARVAM_API_KEY.
std::string_view api_key_variable(ApiKeyKind kind);
// The stored key's name; its credential target is "Sorvel/" and the name.
std::string_view stored_key_name(ApiKeyKind kind);

// The trimmed variable; unset, not Unicode or only white space is none.
std::optional<std::string> api_key_from_env(ApiKeyKind kind);
// The environment's key, else the trimmed stored key, else none.
std::optional<std::string> api_key(ApiKeyKind kind, const Platform& reader);
KeySource api_key_source(ApiKeyKind kind, const Platform& reader);
// Trims and checks the key (8 to 512 printable ASCII characters without
// space) before storing it; none removes the stored key.
[[nodiscard]] Done save_api_key(ApiKeyKind kind, const Platform& writer,
                                const std::optional<std::string>& key);

// What a credential's secret must be to count as a key: 1 to 512 bytes of
// UTF-8. Shared by every store so they judge alike.
inline constexpr std::size_t longest_key = 512;
bool readable_secret(std::string_view secret);

}  // namespace sorvel

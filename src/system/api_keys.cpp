#include "system/api_keys.h"

#include "system/env.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr char not_a_key[] = "That does not look like a key.";

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out(trim(*text));
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::string_view api_key_variable(ApiKeyKind kind) {
  switch (kind) {
    case ApiKeyKind::Claude:
      return "ANTHROPIC_API_KEY";
    case ApiKeyKind::Gemini:
      return "GEMINI_API_KEY";
    case ApiKeyKind::Sarvam:
      return "SARVAM_API_KEY";
  }
  return {};
}

std::string_view stored_key_name(ApiKeyKind kind) {
  switch (kind) {
    case ApiKeyKind::Claude:
      return "claude-api-key";
    case ApiKeyKind::Gemini:
      return "gemini-api-key";
    case ApiKeyKind::Sarvam:
      return "sarvam-api-key";
  }
  return {};
}

bool readable_secret(std::string_view secret) {
  return !secret.empty() && secret.size() <= longest_key && is_valid_utf8(secret);
}

std::optional<std::string> api_key_from_env(ApiKeyKind kind) {
  return trimmed(env_var(api_key_variable(kind)));
}

std::optional<std::string> api_key(ApiKeyKind kind, const Platform& reader) {
  if (auto from_env = api_key_from_env(kind)) return from_env;
  return trimmed(reader.read_key(std::string(stored_key_name(kind))));
}

KeySource api_key_source(ApiKeyKind kind, const Platform& reader) {
  if (api_key_from_env(kind)) return KeySource::Environment;
  if (trimmed(reader.read_key(std::string(stored_key_name(kind))))) return KeySource::Stored;
  return KeySource::None;
}

Done save_api_key(ApiKeyKind kind, const Platform& writer, const std::optional<std::string>& key) {
  const std::string name(stored_key_name(kind));
  if (!key) return writer.store_key(name, std::nullopt);
  const std::string clean(trim(*key));
  if (clean.size() < 8 || clean.size() > longest_key) return fail(not_a_key);
  for (char c : clean)
    if (c < 33 || c > 126) return fail(not_a_key);
  return writer.store_key(name, clean);
}

}  // namespace sorvel

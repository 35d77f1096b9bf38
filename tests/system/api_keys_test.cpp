#include "system/api_keys.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/host_env.h"

namespace sorvel {
namespace {

using testing::FakePlatform;
using testing::HostEnv;

TEST(ApiKeyTest, EnvironmentFirstTrimmedThenTheStoredKey) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> stored;
    std::optional<std::string> key;
    KeySource source;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, KeySource::None},
      {"  sk-env-key\n", std::nullopt, "sk-env-key", KeySource::Environment},
      {"sk-env-key", "sk-stored", "sk-env-key", KeySource::Environment},  // the store is not asked
      {"   ", "sk-stored", "sk-stored", KeySource::Stored},               // spaces only count as unset
      {"", " sk-stored\t", "sk-stored", KeySource::Stored},
      {"\xE3\x80\x80", "\xC2\xA0 ", std::nullopt, KeySource::None},  // Unicode white space only
      {std::nullopt, "", std::nullopt, KeySource::None},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    if (c.stored) p.stored_keys["claude-api-key"] = *c.stored;
    HostEnv env("ANTHROPIC_API_KEY", c.env);
    // Keys never go into a failure message, so the case is named by number.
    const auto index = &c - cases;
    EXPECT_TRUE(api_key(ApiKeyKind::Claude, p) == c.key) << "case " << index;
    EXPECT_EQ(api_key_source(ApiKeyKind::Claude, p), c.source) << "case " << index;
  }
}

TEST(ApiKeyTest, EachKindHasItsVariableAndStoredName) {
  FakePlatform p;
  p.stored_keys = {{"claude-api-key", "c-key"}, {"gemini-api-key", "g-key"}, {"sarvam-api-key", "s-key"}};
  HostEnv a("ANTHROPIC_API_KEY", std::nullopt), g("GEMINI_API_KEY", std::nullopt),
      s("SARVAM_API_KEY", "env-s");
  EXPECT_TRUE(api_key(ApiKeyKind::Claude, p) == "c-key");
  EXPECT_TRUE(api_key(ApiKeyKind::Gemini, p) == "g-key");
  EXPECT_TRUE(api_key(ApiKeyKind::Sarvam, p) == "env-s");
  EXPECT_TRUE(api_key_from_env(ApiKeyKind::Sarvam) == "env-s");
  EXPECT_FALSE(api_key_from_env(ApiKeyKind::Gemini).has_value());
  EXPECT_EQ(api_key_variable(ApiKeyKind::Gemini), "GEMINI_API_KEY");
}

TEST(SaveApiKeyTest, ChecksTrimsAndStoresOrRemoves) {
  const std::string refused = "That does not look like a key.";
  struct Case {
    std::string given;
    std::optional<std::string> stored;  // none: refused
  };
  const Case cases[] = {
      {"sk-ant-12345\n", "sk-ant-12345"},
      {"1234567", std::nullopt},  // 7 characters
      {"12345678", "12345678"},
      {"sk ant 12345", std::nullopt},
      {"sk-ant-\xC3\xA9-12345", std::nullopt},
      {"sk-ant-\x7f-12345", std::nullopt},
      {std::string(512, 'k'), std::string(512, 'k')},
      {std::string(513, 'k'), std::nullopt},
      {"  " + std::string(512, 'k') + "  ", std::string(512, 'k')},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    Done saved = save_api_key(ApiKeyKind::Gemini, p, c.given);
    const auto index = &c - cases;
    if (c.stored) {
      EXPECT_TRUE(saved) << "case " << index;
      EXPECT_TRUE(p.stored_keys["gemini-api-key"] == *c.stored) << "case " << index;
    } else {
      ASSERT_FALSE(saved) << "case " << index;
      EXPECT_EQ(saved.error(), refused);
      EXPECT_TRUE(p.stored_keys.empty()) << "case " << index;
    }
  }
  FakePlatform p;
  p.stored_keys["gemini-api-key"] = "old-key-123";
  ASSERT_TRUE(save_api_key(ApiKeyKind::Gemini, p, std::nullopt));
  EXPECT_TRUE(p.stored_keys.empty());
  p.store_key_result = fail("Windows did not let me keep the key.");
  Done kept = save_api_key(ApiKeyKind::Gemini, p, "new-key-456");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "Windows did not let me keep the key.");
}

TEST(ReadableSecretTest, OneTo512BytesOfUtf8) {
  EXPECT_FALSE(readable_secret(""));
  EXPECT_TRUE(readable_secret("k"));
  EXPECT_TRUE(readable_secret(std::string(512, 'k')));
  EXPECT_FALSE(readable_secret(std::string(513, 'k')));
  EXPECT_FALSE(readable_secret("key\xff"));
}

}  // namespace
}  // namespace sorvel

#include "brain/picture_size.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/host_env.h"

namespace sorvel::testing {
namespace {

TEST(PictureSizeForBrain, FixedSidesAndTheTwoSettings) {
  FakePlatform fake;
  HostEnv claude("SORVEL_PICTURE_CLAUDE", std::nullopt);
  HostEnv local("SORVEL_PICTURE_LOCAL", std::nullopt);
  EXPECT_EQ(picture_size_for_brain(fake, BrainChoice(BrainChoice::Kind::ClaudeCode)), 1568u);
  EXPECT_EQ(picture_size_for_brain(fake, BrainChoice(BrainChoice::Kind::Codex)), 1024u);
  EXPECT_EQ(picture_size_for_brain(fake, BrainChoice(BrainChoice::Kind::GeminiLive)), 1024u);
  EXPECT_EQ(picture_size_for_brain(fake, BrainChoice(BrainChoice::Kind::Claude)), 1024u);
  EXPECT_EQ(picture_size_for_brain(fake, BrainChoice::local("/models/a")), 1024u);
}

TEST(PictureSizeForBrain, ASettingCountsOnlyAsAWholeNumberFrom256To2576) {
  struct Case {
    const char* value;
    std::uint32_t side;
  } cases[] = {
      {" 1400 ", 1400}, {"+512", 512}, {"256", 256},  {"2576", 2576},
      {"2577", 1024},   {"255", 1024}, {"1e3", 1024}, {"-512", 1024},
      {"++512", 1024},  {"12a", 1024}, {"", 1024},    {"99999999999", 1024},
  };
  FakePlatform fake;
  for (const Case& c : cases) {
    HostEnv claude("SORVEL_PICTURE_CLAUDE", c.value);
    HostEnv local("SORVEL_PICTURE_LOCAL", c.value);
    EXPECT_EQ(picture_size_for_brain(fake, BrainChoice(BrainChoice::Kind::Claude)), c.side) << c.value;
    EXPECT_EQ(picture_size_for_brain(fake, BrainChoice::local("/models/a")), c.side) << c.value;
    // The fixed brains never read it.
    EXPECT_EQ(picture_size_for_brain(fake, BrainChoice(BrainChoice::Kind::ClaudeCode)), 1568u);
  }
}

}  // namespace
}  // namespace sorvel::testing

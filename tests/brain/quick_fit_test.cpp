#include "brain/quick_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace sorvel::testing {
namespace {

TEST(FollowUpWords, OnlyWordsThatAskToGoOn) {
  struct Case {
    std::string request;
    bool follow_up;
  } cases[] = {
      {"go on", true},
      {"Try again!", true},
      {"ok please continue", true},
      {"continue please", true},
      {"yes, go ahead", true},
      {"go on with the list", false},
      {"", false},
      {"  ...  ", false},
      {"continue the essay", false},
  };
  for (const Case& c : cases) EXPECT_EQ(follow_up_words(c.request), c.follow_up) << c.request;
}

TEST(FitsQuickModel, SmallRequestsOnly) {
  struct Case {
    std::string request;
    bool fits;
  } cases[] = {
      {"open notepad", true},
      {"open notepad and type hello", true},
      {"open notepad and type hello then save it", false},  // two linking words
      {"make 5 slides", false},
      {"make five slides", false},
      {"open 2 tabs", true},
      {"open +2 tabs", true},
      {"close tab 3", false},
      {"close tab 0003", false},
      {"open tab 4294967296", true},  // past 32 bits: not a count
      {"open tab 4294967295", false},
      {"find my file", false},
      {"listen to music", false},  // "list" is a beginning
      {"summarise this page", false},
      {"Open Excel", false},
      {"why is it slow", false},
      {"one two three", false},
      {"a b c d e f g h i j k l m n", true},     // 14 words
      {"a b c d e f g h i j k l m n o", false},  // 15
      {"", false},
      {"!!!", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fits_quick_model(c.request), c.fits) << c.request;
}

TEST(StartsQuick, OnlyForTheClaudeBrainsWithAFreshSmallRequestOutsideCreativeApps) {
  FakePlatform fake;
  const BrainChoice claude(BrainChoice::Kind::Claude), code(BrainChoice::Kind::ClaudeCode),
      codex(BrainChoice::Kind::Codex);
  EXPECT_TRUE(starts_quick(fake, claude, false, "open notepad"));
  EXPECT_TRUE(starts_quick(fake, code, false, "open notepad"));
  EXPECT_FALSE(starts_quick(fake, codex, false, "open notepad"));
  EXPECT_FALSE(starts_quick(fake, claude, true, "open notepad"));
  EXPECT_FALSE(starts_quick(fake, claude, false, "go on"));
  EXPECT_FALSE(starts_quick(fake, claude, false, "write an essay"));
  fake.front = WindowInfo{"1", "chrome", "Untitled - Figma", {0, 0, 100, 100}, false};
  EXPECT_FALSE(starts_quick(fake, claude, false, "open notepad"));
  fake.front = WindowInfo{"2", "Photoshop", "Poster.psd", {0, 0, 100, 100}, false};
  EXPECT_FALSE(starts_quick(fake, claude, false, "open notepad"));
  fake.front = WindowInfo{"3", "notepad", "notes.txt - Notepad", {0, 0, 100, 100}, false};
  EXPECT_TRUE(starts_quick(fake, claude, false, "open notepad"));
}

}  // namespace
}  // namespace sorvel::testing

#include "job/job_path.h"

#include <gtest/gtest.h>

#include <array>

#include "job/folder_rules.h"
#include "job_fence.h"
#include "support/job_fence_cases.h"

namespace sorvel {
namespace {

using testing::JobFence;

using testing::FenceCase;
constexpr std::string_view outside = testing::refused_outside;

// Links out of the folder, which the host can make for real.
struct HostFence : JobFence {
  HostFence() {
    std::filesystem::create_directory_symlink(outside, folder / "out");
    std::filesystem::create_symlink(outside / "s.txt", folder / "f.txt");
    std::filesystem::create_symlink(folder / "nothing-here", folder / "gone");
  }
};

// What the checker answers: the accepted path below F with forward slashes,
// or the refusal.
std::string checked(const JobFence& fence, std::string_view text, bool for_change) {
  Result<std::filesystem::path> got = check_job_path(fence.folder, text, for_change);
  if (!got) return got.error();
  const std::string full = path_to_utf8(*got);
  const std::string base = fence.text();
  if (!full.starts_with(base)) return "outside: " + full;
  std::string below = full.substr(base.size());
  return "F" + below;
}

TEST(JobPath, TheFenceHoldsForEveryPathGiven) {
  HostFence fence;
  const std::string f = fence.text();
  std::string other_case = f;
  other_case[other_case.size() - 1] = 'f';
  const std::string o(outside), l(testing::refused_link);
  std::vector<FenceCase> cases = testing::fence_name_cases();
  const std::vector<FenceCase> here = {
      {path_to_utf8(fence.outside / "s.txt"), o, o},
      {other_case + "/a.txt", o, o},
      {"\\\\?\\" + f + "\\a.txt", o, o},
      {"\\\\.\\" + f, o, o},
      {f + "\\a.txt", "F/a.txt", "F/a.txt"},
      {f + "/a.txt", "F/a.txt", "F/a.txt"},
      {f, "F", "F"},
      {std::string("a\xff.txt"), std::string(testing::refused_sign), std::string(testing::refused_sign)},
      {"out/s.txt", l, l},
      {"f.txt", l, l},
      {"gone", l, l},
      {"", "F", "F"},
  };
  cases.insert(cases.end(), here.begin(), here.end());
  for (const FenceCase& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reading = checked(fence, c.path, false);
    std::string changing = checked(fence, c.path, true);
    std::replace(reading.begin(), reading.end(), '\\', '/');
    std::replace(changing.begin(), changing.end(), '\\', '/');
    EXPECT_EQ(reading, c.reading);
    EXPECT_EQ(changing, c.changing);
  }
}

// The computer's own answers, counted.
struct CountingLooks final : FileLooks {
  std::optional<EntryLook> look(const std::filesystem::path& path) const override {
    ++asked;
    return system_file_looks().look(path);
  }
  std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) const override {
    ++asked;
    return system_file_looks().final_path(path);
  }
  mutable int asked = 0;
};

std::string repeated(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

// A path past the limits is turned away before the file system is asked
// anything, so no length of tool line can keep the check busy.
TEST(JobPath, APathPastItsLimitsIsRefusedBeforeAnyLook) {
  HostFence fence;
  const std::string l(testing::refused_long);
  struct Case {
    const char* label;
    std::string text;
    std::string answer;  // "" for an accepted path
  };
  const std::vector<Case> cases = {
      {"20,001 parts", repeated("a/", 20'000) + "x", l},
      {"1,025 parts", repeated("a/", 1'024) + "x", l},
      {"1,025 parts through the folder's own path", fence.text() + "/" + repeated("a/", 1'024), l},
      {"1,024 parts", repeated("a/", 1'023) + "x", ""},
      {"1,024 parts with doubled slashes", repeated("a//", 1'023) + "x", ""},
      {"32,768 characters", std::string(32'768, 'b'), l},
      {"32,767 characters", std::string(32'767, 'b'), ""},
      {"32,767 characters of two bytes each", repeated("\u00e9", 32'767), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CountingLooks looks;
    Result<std::filesystem::path> got = check_job_path(fence.folder, c.text, false, looks);
    if (!c.answer.empty()) {
      EXPECT_EQ(got ? std::string("accepted") : got.error(), c.answer);
      EXPECT_EQ(looks.asked, 0);
    } else {
      EXPECT_TRUE(got.has_value()) << got.error();
    }
  }
}

TEST(JobPath, AFolderThatIsGoneKeepsEverythingOut) {
  HostFence fence;
  std::filesystem::rename(fence.folder, fence.root.path() / "moved");
  EXPECT_EQ(checked(fence, "a.txt", false), outside);
  EXPECT_EQ(checked(fence, ".", true), outside);
}

TEST(JobPath, RelativePathsUseSlashesAndTheFolderIsADot) {
  const std::filesystem::path folder = path_from_utf8("C:\\Jobs\\F");
  EXPECT_EQ(job_relative_path(folder, folder), ".");
  EXPECT_EQ(job_relative_path(folder, path_from_utf8("C:\\Jobs\\F\\a\\b.txt")), "a/b.txt");
  EXPECT_EQ(job_relative_path(folder, path_from_utf8("D:\\x.txt")), "D:/x.txt");
}

}  // namespace
}  // namespace sorvel

#include "model_fence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "job/job_path.h"
#include "support/job_fence_cases.h"

namespace sorvel {
namespace {

using testing::ModelFence;

using testing::FenceCase;

std::string checked(const ModelFence& fence, const std::string& text, bool for_change) {
  Result<std::filesystem::path> got =
      check_job_path(path_from_utf8(fence.folder), text, for_change, fence.volume);
  if (!got) return got.error();
  std::string full = path_to_utf8(*got);
  std::replace(full.begin(), full.end(), '/', '\\');
  if (std::string fault = fence.fault(full, for_change); !fault.empty())
    return "leads " + fault + ": " + full;
  if (!full.starts_with(fence.folder)) return "outside: " + full;
  std::string below = "F" + full.substr(fence.folder.size());
  std::replace(below.begin(), below.end(), '\\', '/');
  return below;
}

// The rows of the fence that only a Windows volume can show: letter case,
// short names, devices, verbatim and network forms.
TEST(ModelFence, TheFenceHoldsOnAWindowsVolume) {
  ModelFence fence;
  const std::string o(testing::refused_outside), g(testing::refused_git), l(testing::refused_link);
  const std::string short_git = testing::ModelVolume::short_of(".git");
  const std::string short_long = testing::ModelVolume::short_of("A long name");
  std::vector<FenceCase> cases = testing::fence_name_cases();
  const std::vector<FenceCase> here = {
      {"C:\\Users\\me\\outside\\s.txt", o, o},
      {"C:\\Users\\ME\\F\\a.txt", o, o},
      {"\\\\?\\C:\\Users\\me\\F\\a.txt", o, o},
      {"\\\\.\\C:\\Users\\me\\F", o, o},
      {"Z:\\x", o, o},
      {"C:\\Users\\me\\F\\a.txt", "F/a.txt", "F/a.txt"},
      {"C:/Users/me/F/a.txt", "F/a.txt", "F/a.txt"},
      {"c:\\Users\\me\\F\\a.txt", "F/a.txt", "F/a.txt"},
      {short_git + "\\config", "F/" + short_git + "/config", g},
      {short_git, "F/" + short_git, g},
      {short_long + "\\x.txt", "F/" + short_long + "/x.txt", "F/" + short_long + "/x.txt"},
      {"out\\s.txt", l, l},
      {"OUT\\s.txt", l, l},
      {"f.txt", l, l},
      {"gone", l, l},
      {"*.txt", "F/*.txt", "F/*.txt"},
  };
  cases.insert(cases.end(), here.begin(), here.end());
  for (const FenceCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(checked(fence, c.path, false), c.reading);
    EXPECT_EQ(checked(fence, c.path, true), c.changing);
  }
}

}  // namespace
}  // namespace sorvel

// Feeds arbitrary path texts to the job's path check over the model volume:
// every path it accepts must, resolved by the model, lie in the job's
// folder, on no device, through no link, and for a change outside .git;
// every refusal must be one of its eight sentences. The first byte says
// whether the path is for a change.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "job/job_path.h"
#include "job/model_fence.h"
#include "support/job_fence_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sorvel::testing::ModelFence fence;
  if (size == 0) return 0;
  const bool for_change = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  sorvel::Result<std::filesystem::path> got =
      sorvel::check_job_path(sorvel::path_from_utf8(fence.folder), text, for_change, fence.volume);
  if (!got) {
    if (std::find(sorvel::testing::job_path_refusals.begin(), sorvel::testing::job_path_refusals.end(),
                  got.error()) == sorvel::testing::job_path_refusals.end()) {
      std::fprintf(stderr, "a refusal that is none of the eight: %s\n", got.error().c_str());
      std::abort();
    }
    return 0;
  }
  std::string full = sorvel::path_to_utf8(*got);
  std::replace(full.begin(), full.end(), '/', '\\');
  if (std::string fault = fence.fault(full, for_change); !fault.empty()) {
    std::fprintf(stderr, "accepted %s, which leads %s\n", full.c_str(), fault.c_str());
    std::abort();
  }
  return 0;
}

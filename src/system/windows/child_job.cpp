#include "system/windows/child_job.h"

#include <atomic>
#include <mutex>

namespace sorvel {

namespace {

std::atomic<HANDLE> made_job{nullptr};

}  // namespace

HANDLE child_process_job() {
  static std::once_flag once;
  std::call_once(once, [] {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(job);
      return;
    }
    // Never closed: closing it would end every child.
    made_job.store(job, std::memory_order_release);
  });
  return made_job.load(std::memory_order_acquire);
}

HANDLE existing_child_process_job() {
  return made_job.load(std::memory_order_acquire);
}

std::optional<bool> process_in_child_job(std::uint32_t process_id) {
  HANDLE job = existing_child_process_job();
  if (!job) return std::nullopt;
  // Windows answers for a handle with limited query rights; Wine wants full
  // query rights, which it gives to processes of the same user.
  for (DWORD access : {PROCESS_QUERY_LIMITED_INFORMATION, PROCESS_QUERY_INFORMATION}) {
    HANDLE process = OpenProcess(access, FALSE, process_id);
    if (!process) continue;
    BOOL in = FALSE;
    const BOOL asked = IsProcessInJob(process, job, &in);
    CloseHandle(process);
    if (asked) return in != FALSE;
  }
  return std::nullopt;
}

}  // namespace sorvel

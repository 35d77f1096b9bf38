#include "system/windows/child_job.h"

#include <atomic>
#include <mutex>

#include "system/windows/unique_handle.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

std::atomic<HANDLE> made_job{nullptr};

}  // namespace

UniqueHandle make_kill_on_close_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // A job that would not end its processes is no use.
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return {};
  return job;
}

HANDLE child_process_job() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without it children are simply not tied to Sorvel. Never closed:
    // closing it would end every child.
    if (UniqueHandle job = make_kill_on_close_job()) made_job.store(job.release(), std::memory_order_release);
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
    UniqueHandle process(OpenProcess(access, FALSE, process_id));
    if (!process) continue;
    BOOL in = FALSE;
    if (IsProcessInJob(process.get(), job, &in)) return in != FALSE;
  }
  return std::nullopt;
}

bool add_process_to_child_job(HANDLE process) {
  HANDLE job = child_process_job();
  return job && process && AssignProcessToJobObject(job, process) != FALSE;
}

bool WindowsPlatform::add_child_to_job(ChildProcessRef child) const {
  return add_process_to_child_job(reinterpret_cast<HANDLE>(child.handle));
}

}  // namespace sorvel

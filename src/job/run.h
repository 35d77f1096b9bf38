#pragma once
// The job thread: one turn of Claude Code or Codex watched by the job's
// observer, then the end: how the job ended, its undo record, its task-times
// row and history record, the clean-up of job folders, and the spoken line.
#include <cstdint>
#include <memory>
#include <string_view>

#include "brain/observer.h"
#include "job/start.h"
#include "job/turn.h"

namespace sorvel {

class ControlState;

// Watches one job's turn. It reads the `private` setting at most once a
// second, since the turn asks many times a second.
class JobObserver final : public TurnObserver {
 public:
  JobObserver(JobState& job, ControlState& control, const Platform& platform, std::uint64_t stop_count)
      : job_(job), control_(control), platform_(platform), stop_count_(stop_count) {}

  bool should_stop() override;
  bool tool_running() override;
  void answer_so_far(std::string_view text) override;
  void now_doing(std::string_view text) override;
  void design_note(std::string_view) override {}

 private:
  JobState& job_;
  ControlState& control_;
  const Platform& platform_;
  std::uint64_t stop_count_;
  Duration private_read_at{0};
  bool private_on = false;
};

// The thread's body; it reports only through the job, the history, the
// said-log and the slot's say callback.
void run_file_job(std::shared_ptr<JobState> job, JobSlot& slot, std::uint64_t stop_count, JobTokenGuard token,
                  JobTurn turn);

}  // namespace sorvel

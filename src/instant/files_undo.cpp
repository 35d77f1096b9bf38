#include "instant/files_undo.h"

#include <fmt/format.h>

#include <thread>

#include "app_run/records.h"
#include "channel.h"
#include "instant/files.h"
#include "instant/files_records.h"
#include "instant/files_runner.h"
#include "instant/words.h"
#include "live/control.h"
#include "system/detached.h"
#include "system/file_shell.h"

namespace sorvel {

namespace {

using Kind = FileChange::Kind;
using Paths = std::vector<std::filesystem::path>;

constexpr std::string_view no_shell = "File actions are not built on this system yet.";
constexpr std::string_view still_busy = "I am still finishing the last file action.";
constexpr auto quick_undo_life = std::chrono::seconds(600);
constexpr auto plan_slice = std::chrono::milliseconds(10);

bool named(const Paths& list, const std::filesystem::path& path) {
  return std::ranges::any_of(list, [&](const auto& p) { return same_path(p, path); });
}

// A copied folder's "made" lists the folder and everything in it. Naming
// only the outermost paths recycles each thing once and asks about what the
// person sees; a folder that holds something changed since stays, and its
// unchanged contents are named instead.
void keep_outermost(FileChange& reduced, const FileChange& original) {
  if (reduced.kind == Kind::Steps) {
    for (std::size_t i = 0; i < reduced.steps.size() && i < original.steps.size(); ++i)
      keep_outermost(reduced.steps[i], original.steps[i]);
    return;
  }
  if (reduced.kind != Kind::Made) return;
  Paths dropped;
  for (const auto& file : original.files)
    if (!named(reduced.files, file)) dropped.push_back(file);
  auto holds_dropped = [&](const std::filesystem::path& file) {
    return std::ranges::any_of(dropped, [&](const auto& d) { return path_below(d, file).has_value(); });
  };
  Paths whole;
  for (const auto& file : reduced.files)
    if (!holds_dropped(file)) whole.push_back(file);
  Paths out;
  for (const auto& file : whole)
    if (std::ranges::none_of(whole, [&](const auto& w) { return path_below(file, w).has_value(); }))
      out.push_back(file);
  reduced.files = std::move(out);
}

// Every put-back of the operation takes only what was recycled by then.
void bound_restores(FileOp& op, std::uint64_t recycled_by) {
  if (auto* restore = std::get_if<file_op::FromRecycleBin>(&op.kind)) restore->recycled_by = recycled_by;
  if (auto* sequence = std::get_if<file_op::Sequence>(&op.kind))
    for (FileOp& part : sequence->parts) bound_restores(part, recycled_by);
}

FileWork work_of(HandsResult<std::string> outcome) {
  if (outcome) return FileWork{true, std::move(*outcome)};
  return FileWork{false, std::move(outcome.error().sentence)};
}

void drop_status(InstantState& instant) {
  std::lock_guard g(instant.last_file_status_lock);
  instant.last_file_status.reset();
}

std::optional<std::string> cannot_start(InstantState& instant) {
  if (!instant.platform->file_shell()) return std::string(no_shell);
  if (instant.busy) return std::string(still_busy);
  return std::nullopt;
}

std::optional<std::uint64_t> entry_of(InstantState& instant, const FileChange& change) {
  std::lock_guard g(instant.file_actions_lock);
  const auto& entries = instant.file_actions.entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (same_action(it->change, change)) return it->number;
  return std::nullopt;
}

HandsResult<std::string> undo_newest(InstantState& instant, std::uint64_t turn) {
  std::optional<FileActionLogEntry> newest;
  {
    std::lock_guard g(instant.file_actions_lock);
    const auto& entries = instant.file_actions.entries;
    if (!entries.empty()) {
      Duration since = instant.platform->clock_now() - entries.back().logged_at;
      if (since < Duration::zero()) since = Duration::zero();
      if (std::chrono::duration_cast<std::chrono::seconds>(since) < quick_undo_life) newest = entries.back();
    }
  }
  if (!newest) return refuse("There is nothing to undo.");
  // The log's clock counts from the start; the wall clock dates the entry.
  const Duration since = instant.platform->clock_now() - newest->logged_at;
  const std::uint64_t ago =
      since > Duration::zero()
          ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count())
          : 0;
  const std::uint64_t now = instant.platform->unix_time();
  Result<FileOpRequest> request = plan_record_undo(FileActionRecord{newest->change, newest->looks},
                                                   newest->number, now > ago ? now - ago : 0);
  if (!request) return refuse(std::move(request.error()));
  return confirm_and_run_file_op(instant, turn, std::move(*request));
}

}  // namespace

Result<FileOpRequest> plan_record_undo(const FileActionRecord& record, std::optional<std::uint64_t> undoes,
                                       std::optional<std::uint64_t> logged) {
  const std::vector<FileLook> current = record_looks(record.change);
  std::size_t cursor = 0;
  std::size_t changed = 0;
  FileChange reduced = keep_unchanged(record.change, record.looks, current, cursor, changed);
  keep_outermost(reduced, record.change);
  std::optional<FileChange> left = still_undoable(reduced);
  if (!left) {
    if (changed > 0) return fail("What I made was changed since, so I left it alone.");
    return fail("Nothing is left to undo: it was moved, changed or already put back.");
  }
  UndoPlan plan = plan_undo(*left);
  if (logged) bound_restores(plan.op, recycled_by_time(*logged));
  if (changed > 0)
    plan.sentence += fmt::format(" I left {} that changed since.",
                                 changed == 1 ? std::string("1 thing") : fmt::format("{} things", changed));
  return FileOpRequest{undoes, std::move(plan.sentence), std::move(plan.op)};
}

FileWork undo_last_action(InstantState& instant, std::uint64_t turn, const FileActionRecord& record,
                          std::optional<std::uint64_t> logged) {
  drop_status(instant);
  if (std::optional<std::string> refused = cannot_start(instant)) return FileWork{false, std::move(refused)};
  Result<FileOpRequest> request = plan_record_undo(record, std::nullopt, logged);
  if (!request) return FileWork{false, std::move(request.error())};
  request->undoes = entry_of(instant, record.change);
  return work_of(confirm_and_run_file_op(instant, turn, std::move(*request)));
}

FileWork undo_chosen_actions(InstantState& instant, std::uint64_t turn,
                             const std::vector<std::filesystem::path>& paths) {
  drop_status(instant);
  if (std::optional<std::string> refused = cannot_start(instant)) return FileWork{false, std::move(refused)};
  FileOpRequest request{std::nullopt, fmt::format("Moved {} to the Recycle Bin.", join_names(paths)),
                        FileOp{file_op::ToRecycleBin{paths}}};
  return work_of(confirm_and_run_file_op(instant, turn, std::move(request)));
}

HandsResult<std::string> run_files_plan(InstantState& instant, std::uint64_t turn,
                                        const FileRequest& request) {
  drop_status(instant);
  if (!instant.platform->file_shell()) return refuse(std::string(no_shell));
  if (instant.busy) return refuse(std::string(still_busy));
  if (request.kind == FileRequest::Kind::Undo) return undo_newest(instant, turn);
  auto [sender, receiver] = make_channel<FileOutcome>(1);
  try {
    start_detached(file_action_thread, request, instant.platform, std::move(sender));
  } catch (const std::system_error&) {
    return refuse("That went wrong.");
  }
  for (;;) {
    std::optional<FileOutcome> outcome = receiver.recv_for(plan_slice);
    if (outcome) {
      if (!*outcome) return refuse(std::move(outcome->error()));
      return confirm_and_run_file_op(instant, turn, std::move(**outcome));
    }
    if (receiver.closed()) return refuse("That went wrong.");
    if (instant.control->live_turn_over(turn)) return turn_over();
  }
}

HandsResult<std::string> run_files_plan(InstantState& instant, std::uint64_t turn, const InstantPlan& plan) {
  if (const auto* files = std::get_if<instant_plan::Files>(&plan))
    return run_files_plan(instant, turn, files->request);
  return refuse("That went wrong.");
}

std::optional<FileActionRecord> last_file_action(InstantState& instant) {
  std::lock_guard g(instant.last_file_status_lock);
  return std::exchange(instant.last_file_status, std::nullopt);
}

}  // namespace sorvel

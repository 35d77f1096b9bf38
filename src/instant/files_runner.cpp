#include "instant/files_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <thread>

#include "app_run/records.h"
#include "channel.h"
#include "hands/act.h"
#include "instant/actions.h"
#include "instant/files_records.h"
#include "instant/words.h"
#include "live/control.h"
#include "system/detached.h"
#include "system/files.h"
#include "system/random.h"
#include "text.h"

namespace sorvel {

namespace {

using Paths = std::vector<std::filesystem::path>;

constexpr std::size_t log_size = 20;
constexpr std::size_t moves_without_asking = 10;
constexpr auto wait_slice = std::chrono::milliseconds(10);
constexpr auto stop_grace = std::chrono::seconds(10);

// Sorted, for the search below.
constexpr std::array<std::string_view, 41> program_extensions = {
    "appinstaller", "application", "appref-ms",  "appx",
    "appxbundle",   "bat",         "cmd",        "com",
    "cpl",          "diagcab",     "exe",        "gadget",
    "hta",          "inf",         "jar",        "js",
    "jse",          "library-ms",  "lnk",        "msc",
    "msi",          "msix",        "msixbundle", "msp",
    "pif",          "ps1",         "psm1",       "py",
    "pyw",          "reg",         "scr",        "settingcontent-ms",
    "url",          "vbe",         "vbs",        "website",
    "ws",           "wsf",         "wsh",        "xbap",
    "xll"};
static_assert(std::ranges::is_sorted(program_extensions));

struct FileOpReply {
  Result<std::string> result;
  std::optional<FileActionRecord> record;
};

bool named_like_a_program(const std::filesystem::path& path) {
  return std::ranges::binary_search(program_extensions, to_lower_ascii(path_extension(path)));
}

bool starts_a_program(const std::filesystem::path& path) {
  std::error_code ec;
  // Followed: what opens is what the name leads to.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (named_like_a_program(path)) return true;
  // The shell may go by either name of a link: its own, or its target's.
  if (!is_link(path)) return false;
  const std::optional<std::filesystem::path> target = final_path_of(path);
  return !target || named_like_a_program(*target);
}

Paths firsts(const std::vector<PathPair>& pairs) {
  Paths out;
  for (const auto& pair : pairs) out.push_back(pair.first);
  return out;
}

// The logged looks that belong to the paths of a trimmed change.
std::vector<FileLook> looks_for(const FileChange& trimmed, const FileChange& original,
                                const std::vector<FileLook>& looks) {
  const Paths before = action_paths(original);
  std::vector<FileLook> out;
  for (const auto& path : action_paths(trimmed)) {
    FileLook look = FileLook::missing();
    for (std::size_t i = 0; i < before.size() && i < looks.size(); ++i)
      if (same_path(before[i], path)) {
        look = looks[i];
        break;
      }
    out.push_back(look);
  }
  return out;
}

void file_op_worker(std::shared_ptr<InstantState> instant, std::optional<std::uint64_t> undoes, FileOp op,
                    Sender<FileOpReply> reply, std::shared_ptr<std::atomic<bool>> stop) {
  FileOpReply out{fail("File actions are not built here."), std::nullopt};
  std::optional<FileChange> change;
  if (std::shared_ptr<FileShell> shell = instant->platform->file_shell()) {
    FileOpResult done = run_file_op(op, *shell, *stop);
    out.result = std::move(done.result);
    change = std::move(done.change);
  }
  {
    std::lock_guard g(instant->file_actions_lock);
    FileActionLog& log = instant->file_actions;
    const Instant now = instant->platform->clock_now();
    if (undoes) {
      auto it = std::ranges::find(log.entries, *undoes, &FileActionLogEntry::number);
      if (it != log.entries.end()) {
        FileActionLogEntry entry = std::move(*it);
        it = log.entries.erase(it);
        if (!out.result) {
          if (std::optional<FileChange> left = still_undoable(entry.change)) {
            entry.looks = looks_for(*left, entry.change, entry.looks);
            entry.change = std::move(*left);
            log.entries.insert(it, std::move(entry));
          }
        }
      }
    }
    if (change) {
      if (std::optional<FileChange> left = still_undoable(*change)) {
        FileActionRecord record = finish_undo_record(std::move(*left));
        ++log.last_number;
        if (log.entries.size() >= log_size) log.entries.erase(log.entries.begin());
        log.entries.push_back(FileActionLogEntry{record.change, now, log.last_number, record.looks});
        out.record = std::move(record);
      }
    }
  }
  instant->busy = false;
  (void)reply.try_send(std::move(out));
}

void keep_status(InstantState& instant, std::optional<FileActionRecord> record) {
  std::lock_guard g(instant.last_file_status_lock);
  instant.last_file_status = std::move(record);
}

void count_into(const FileOp& op, UndoCounts& counts) {
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, file_op::MovePairs>)
          counts.moved += kind.pairs.size();
        else if constexpr (std::is_same_v<T, file_op::ToRecycleBin>)
          counts.recycled += kind.paths.size();
        else if constexpr (std::is_same_v<T, file_op::PutBackOld>)
          counts.recycled += kind.pairs.size();
        else if constexpr (std::is_same_v<T, file_op::FromRecycleBin>)
          counts.restored += kind.paths.size();
        else if constexpr (std::is_same_v<T, file_op::Sequence>)
          for (const FileOp& part : kind.parts) count_into(part, counts);
      },
      op.kind);
}

void sources_into(const FileOp& op, Paths& out) {
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, file_op::MakeZip>)
          out.insert(out.end(), kind.files.begin(), kind.files.end());
        else if constexpr (std::is_same_v<T, file_op::ToRecycleBin> ||
                           std::is_same_v<T, file_op::FromRecycleBin> ||
                           std::is_same_v<T, file_op::OpenPaths> ||
                           std::is_same_v<T, file_op::RecycleEmptyFolders>)
          out.insert(out.end(), kind.paths.begin(), kind.paths.end());
        else if constexpr (std::is_same_v<T, file_op::PicturesToPdf>)
          out.insert(out.end(), kind.pictures.begin(), kind.pictures.end());
        else if constexpr (std::is_same_v<T, file_op::Extract>)
          out.push_back(kind.archive);
        else if constexpr (std::is_same_v<T, file_op::ShowInExplorer>)
          out.push_back(kind.path);
        else if constexpr (std::is_same_v<T, file_op::PutBackOld>)
          for (const auto& [place, kept] : kind.pairs) {
            out.push_back(place);
            out.push_back(kept);
          }
        else if constexpr (std::is_same_v<T, file_op::Sequence>)
          for (const FileOp& part : kind.parts) sources_into(part, out);
        else
          for (const auto& pair : kind.pairs) out.push_back(pair.first);
      },
      op.kind);
}

Result<std::string> pending_id() {
  Result<std::array<std::uint8_t, 16>> bytes = random_16_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  std::string id;
  for (std::uint8_t b : *bytes) id += fmt::format("{:02x}", b);
  return id;
}

}  // namespace

std::string count_text(std::size_t count) {
  return count == 1 ? std::string("1 thing") : fmt::format("{} things", count);
}

bool op_needs_confirm(const FileOp& op) {
  if (const auto* move = std::get_if<file_op::MovePairs>(&op.kind))
    return move->pairs.size() > moves_without_asking;
  if (std::holds_alternative<file_op::ToRecycleBin>(op.kind) ||
      std::holds_alternative<file_op::PutBackOld>(op.kind))
    return true;
  if (const auto* open = std::get_if<file_op::OpenPaths>(&op.kind))
    return std::ranges::any_of(open->paths, starts_a_program);
  if (const auto* sequence = std::get_if<file_op::Sequence>(&op.kind)) {
    const UndoCounts counts = count_undo_items(op);
    return std::ranges::any_of(sequence->parts, op_needs_confirm) || counts.recycled > 0 ||
           counts.moved > moves_without_asking;
  }
  return false;
}

UndoCounts count_undo_items(const FileOp& op) {
  UndoCounts counts;
  count_into(op, counts);
  return counts;
}

std::vector<std::filesystem::path> op_source_paths(const FileOp& op) {
  Paths out;
  sources_into(op, out);
  return out;
}

std::optional<std::string> op_question(const FileOp& op) {
  if (const auto* move = std::get_if<file_op::MovePairs>(&op.kind))
    return fmt::format("Move or rename {}: {}", count_text(move->pairs.size()),
                       join_names(firsts(move->pairs)));
  if (const auto* recycle = std::get_if<file_op::ToRecycleBin>(&op.kind))
    return fmt::format("Move {} to the Recycle Bin: {}", count_text(recycle->paths.size()),
                       join_names(recycle->paths));
  if (const auto* open = std::get_if<file_op::OpenPaths>(&op.kind))
    return fmt::format("Open {}. It can start a program.", join_names(open->paths));
  if (const auto* put_back = std::get_if<file_op::PutBackOld>(&op.kind))
    return fmt::format("Put back how {} was before. What is there now goes to the Recycle Bin",
                       join_names(firsts(put_back->pairs)));
  if (std::holds_alternative<file_op::Sequence>(op.kind)) {
    const UndoCounts counts = count_undo_items(op);
    std::vector<std::string> parts;
    if (counts.moved) parts.push_back(fmt::format("put back {}", count_text(counts.moved)));
    if (counts.recycled)
      parts.push_back(
          fmt::format("move {} it made or changed to the Recycle Bin", count_text(counts.recycled)));
    if (counts.restored) parts.push_back(fmt::format("bring back {}", count_text(counts.restored)));
    return fmt::format("Undo the job: {}", fmt::join(parts, ", "));
  }
  return std::nullopt;
}

HandsResult<std::string> confirm_and_run_file_op(InstantState& instant, std::uint64_t turn,
                                                 FileOpRequest request) {
  const Paths sources = op_source_paths(request.op);
  const std::vector<FileLook> before = take_looks(sources);
  const std::optional<std::string> question = op_question(request.op);
  const bool ask = op_needs_confirm(request.op);
  Result<std::string> id = pending_id();
  if (!id) return refuse("That went wrong.");
  {
    std::lock_guard g(instant.file_actions_lock);
    instant.file_actions.pending.clear();
    instant.file_actions.pending.emplace(*id, request);
  }
  if (ask) {
    if (HandsDone confirmed = confirm_at_pointer(*instant.control, turn, question.value_or("")); !confirmed)
      return std::unexpected(confirmed.error());
  }
  if (take_looks(sources) != before) return refuse("The files changed, so I did not do it.");
  std::optional<FileOpRequest> waiting;
  {
    std::lock_guard g(instant.file_actions_lock);
    auto it = instant.file_actions.pending.find(*id);
    if (it != instant.file_actions.pending.end()) {
      waiting = std::move(it->second);
      instant.file_actions.pending.erase(it);
    }
  }
  if (!waiting) return refuse("That action is no longer waiting.");
  if (HandsDone current = turn_still_current(*instant.control, turn); !current)
    return std::unexpected(current.error());

  std::shared_ptr<InstantState> shared = instant.weak_from_this().lock();
  if (!shared) return refuse("That went wrong.");
  auto [sender, receiver] = make_channel<FileOpReply>(1);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  instant.busy = true;
  try {
    start_detached(file_op_worker, shared, waiting->undoes, std::move(waiting->op), std::move(sender), stop);
  } catch (const std::system_error&) {
    instant.busy = false;
    return refuse("That went wrong.");
  }
  std::optional<FileOpReply> reply;
  for (;;) {
    reply = receiver.recv_for(wait_slice);
    if (reply) break;
    if (receiver.closed()) return refuse("That went wrong.");
    if (instant.control->live_turn_over(turn)) {
      stop->store(true);
      // What was done before the stop stays undoable from the history.
      if (std::optional<FileOpReply> late = receiver.recv_for(stop_grace))
        keep_status(instant, std::move(late->record));
      return turn_over();
    }
  }
  keep_status(instant, std::move(reply->record));
  if (!reply->result) return refuse(std::move(reply->result.error()));
  return waiting->done_text + *reply->result;
}

}  // namespace sorvel

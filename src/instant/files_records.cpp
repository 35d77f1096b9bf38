#include "instant/files_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "instant/words.h"
#include "system/files.h"

namespace sorvel {

namespace {

using Kind = FileChange::Kind;

bool entry_exists(const std::filesystem::path& path) {
  return look_without_links(path).has_value();
}

bool same_look(const FileLook& logged, const FileLook& current) {
  if (logged.is_folder != current.is_folder || logged.size != current.size) return false;
  return logged.modified == current.modified;
}

void filter_leaf(FileChange& out, const FileChange& leaf, std::span<const FileLook> logged,
                 std::span<const FileLook> current, std::size_t& cursor, std::size_t& changed) {
  auto look_at = [](std::span<const FileLook> looks, std::size_t i) -> const FileLook* {
    return i < looks.size() ? &looks[i] : nullptr;
  };
  if (leaf.kind == Kind::Made) {
    for (const auto& file : leaf.files) {
      const std::size_t i = cursor++;
      const FileLook* now = look_at(current, i);
      if (!now || !now->present) continue;
      const FileLook* then = look_at(logged, i);
      if (!then || !then->present || !same_look(*then, *now)) {
        ++changed;
        continue;
      }
      out.files.push_back(file);
    }
    return;
  }
  if (leaf.kind == Kind::Changed) {
    for (const auto& pair : leaf.pairs) {
      const std::size_t i = cursor++;
      const FileLook* now = look_at(current, i);
      if (!now || !now->present) {
        // Gone since: putting the old content back destroys nothing.
        if (!entry_exists(pair.first))
          out.pairs.push_back(pair);
        else
          ++changed;
        continue;
      }
      const FileLook* then = look_at(logged, i);
      if (!then || !then->present || !same_look(*then, *now)) {
        ++changed;
        continue;
      }
      out.pairs.push_back(pair);
    }
    return;
  }
  out = leaf;
}

// The newest last write of anything below the folder, from `newest` on.
// Links are looked at as themselves and never entered.
std::int64_t newest_write_below(const std::filesystem::path& folder, std::int64_t newest) {
  std::vector<std::filesystem::path> folders{folder};
  while (!folders.empty()) {
    const std::filesystem::path at = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
      const std::optional<EntryLook> look = look_without_links(it->path());
      if (!look) continue;
      newest = std::max(newest, look->write_ticks);
      if (look->kind == EntryLook::Kind::Folder) folders.push_back(it->path());
    }
  }
  return newest;
}

std::string count_names(std::span<const std::filesystem::path> paths) {
  return join_names(paths);
}

std::vector<std::filesystem::path> firsts(const std::vector<PathPair>& pairs) {
  std::vector<std::filesystem::path> out;
  for (const auto& pair : pairs) out.push_back(pair.first);
  return out;
}

std::vector<std::filesystem::path> seconds(const std::vector<PathPair>& pairs) {
  std::vector<std::filesystem::path> out;
  for (const auto& pair : pairs) out.push_back(pair.second);
  return out;
}

}  // namespace

FileLook look_of_entry(bool is_folder, std::uint64_t size, std::int64_t write_ticks) {
  constexpr std::int64_t ticks_to_1970 = 116444736000000000;
  FileLook look{true, is_folder, size, std::nullopt};
  if (write_ticks < ticks_to_1970) return look;
  const auto ticks = static_cast<std::uint64_t>(write_ticks - ticks_to_1970);
  const std::uint64_t seconds = ticks / 10000000;
  const std::uint64_t nanos = (ticks % 10000000) * 100;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  look.modified = seconds > (most - nanos) / 1000000000 ? most : seconds * 1000000000 + nanos;
  return look;
}

std::vector<FileLook> take_looks(std::span<const std::filesystem::path> paths) {
  std::vector<FileLook> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    std::optional<EntryLook> entry = look_without_links(path);
    if (!entry) {
      out.push_back(FileLook::missing());
      continue;
    }
    out.push_back(look_of_entry(entry->kind == EntryLook::Kind::Folder, entry->size, entry->write_ticks));
  }
  return out;
}

std::vector<FileLook> record_looks(const FileChange& change) {
  const std::vector<std::filesystem::path> paths = action_paths(change);
  std::vector<FileLook> out = take_looks(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!out[i].present || !out[i].is_folder) continue;
    // A folder whose contents the record lists (a copied folder) is judged
    // by those; one it holds whole (unzipped, put back) by all it holds, as
    // an edit in place inside leaves the folder's own entry as it was.
    const bool contents_listed = std::ranges::any_of(
        paths, [&](const std::filesystem::path& p) { return path_below(p, paths[i]).has_value(); });
    if (contents_listed) continue;
    const std::optional<EntryLook> entry = look_without_links(paths[i]);
    if (!entry || entry->kind != EntryLook::Kind::Folder) continue;
    out[i] = look_of_entry(true, entry->size, newest_write_below(paths[i], entry->write_ticks));
  }
  return out;
}

FileActionRecord finish_undo_record(FileChange change) {
  std::vector<FileLook> looks = record_looks(change);
  return FileActionRecord{std::move(change), std::move(looks)};
}

FileChange keep_unchanged(const FileChange& change, std::span<const FileLook> logged,
                          std::span<const FileLook> current, std::size_t& cursor, std::size_t& changed) {
  FileChange out{change.kind, {}, {}, {}};
  if (change.kind == Kind::Steps) {
    for (const FileChange& child : change.steps)
      out.steps.push_back(keep_unchanged(child, logged, current, cursor, changed));
    return out;
  }
  filter_leaf(out, change, logged, current, cursor, changed);
  return out;
}

std::optional<FileChange> still_undoable(const FileChange& change) {
  FileChange out{change.kind, {}, {}, {}};
  switch (change.kind) {
    case Kind::Made:
    case Kind::Folders:
      for (const auto& file : change.files)
        if (entry_exists(file)) out.files.push_back(file);
      break;
    case Kind::Trashed:
      for (const auto& file : change.files)
        if (!entry_exists(file)) out.files.push_back(file);
      break;
    case Kind::Back:
      for (const auto& pair : change.pairs)
        if (entry_exists(pair.first)) out.pairs.push_back(pair);
      break;
    case Kind::Changed:
      for (const auto& pair : change.pairs)
        if (entry_exists(pair.second)) out.pairs.push_back(pair);
      break;
    case Kind::Steps:
      for (const FileChange& child : change.steps)
        if (still_undoable(child)) return change;
      return std::nullopt;
  }
  if (out.files.empty() && out.pairs.empty()) return std::nullopt;
  return out;
}

FileOp undo_op(const FileChange& change) {
  switch (change.kind) {
    case Kind::Back: {
      file_op::MovePairs op;
      for (const auto& [now, before] : change.pairs) op.pairs.emplace_back(now, before);
      return FileOp{op};
    }
    case Kind::Made:
      return FileOp{file_op::ToRecycleBin{change.files}};
    case Kind::Trashed:
      return FileOp{file_op::FromRecycleBin{change.files}};
    case Kind::Folders:
      return FileOp{file_op::RecycleEmptyFolders{change.files}};
    case Kind::Changed:
      return FileOp{file_op::PutBackOld{change.pairs}};
    case Kind::Steps:
      break;
  }
  file_op::Sequence sequence;
  for (auto it = change.steps.rbegin(); it != change.steps.rend(); ++it)
    sequence.parts.push_back(undo_op(*it));
  return FileOp{std::move(sequence)};
}

UndoPlan plan_undo(const FileChange& change) {
  std::string sentence;
  switch (change.kind) {
    case Kind::Back:
      sentence = fmt::format("Put back {}.", count_names(seconds(change.pairs)));
      break;
    case Kind::Made:
    case Kind::Folders:
      sentence = "Moved what I made to the Recycle Bin.";
      break;
    case Kind::Trashed:
      sentence = "Put it back from the Recycle Bin.";
      break;
    case Kind::Changed:
      sentence = fmt::format("Put back how {} was before.", count_names(firsts(change.pairs)));
      break;
    case Kind::Steps:
      sentence = "Took back what the job did.";
      break;
  }
  return UndoPlan{std::move(sentence), undo_op(change)};
}

bool same_action(const FileChange& a, const FileChange& b) {
  if (a.kind != b.kind || a.files.size() != b.files.size() || a.pairs.size() != b.pairs.size() ||
      a.steps.size() != b.steps.size())
    return false;
  for (std::size_t i = 0; i < a.files.size(); ++i)
    if (!same_path(a.files[i], b.files[i])) return false;
  for (std::size_t i = 0; i < a.pairs.size(); ++i)
    if (!same_path(a.pairs[i].first, b.pairs[i].first) || !same_path(a.pairs[i].second, b.pairs[i].second))
      return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i)
    if (!same_action(a.steps[i], b.steps[i])) return false;
  return true;
}

}  // namespace sorvel

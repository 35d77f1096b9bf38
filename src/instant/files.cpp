#include "instant/files.h"

#include <fmt/format.h>

#include "instant/actions.h"
#include "instant/words.h"
#include "system/files.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr int deepest_level = 4;

bool is_shortcut_extension(std::string_view ext) {
  if (ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(ext[0]) == 'l' && lower(ext[1]) == 'n' && lower(ext[2]) == 'k';
}

}  // namespace

std::optional<std::filesystem::path> walk_folder_files(const std::filesystem::path& folder,
                                                       const std::string& wanted, int depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::filesystem::path& path = it->path();
    std::error_code kind_ec;
    if (it->is_directory(kind_ec) && !is_link(path)) {
      if (depth < deepest_level) {
        if (auto found = walk_folder_files(path, wanted, depth + 1)) return found;
      }
      continue;
    }
    const std::string name = path_to_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 ||
        !is_shortcut_extension(std::string_view(name).substr(dot + 1)))
      continue;
    if (to_lower(std::string_view(name).substr(0, dot)) == wanted) return path;
  }
  return std::nullopt;
}

namespace {

using Paths = std::vector<std::filesystem::path>;
using RequestKind = FileRequest::Kind;

std::string file_name_text(const std::filesystem::path& path) {
  return path_to_utf8(path.filename());
}

// The name without its last extension; a name that starts with its only dot
// keeps it.
std::string stem_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  return path.parent_path() / path_from_utf8(fmt::format("{}.{}", stem_of(file_name_text(path)), extension));
}

bool is_existing_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string label_of(std::span<const std::filesystem::path> selection) {
  if (selection.size() > 1) return fmt::format("{} items", selection.size());
  return join_names(selection);
}

FileOutcome planned(std::string done_text, FileOp op) {
  return FileOpRequest{std::nullopt, std::move(done_text), std::move(op)};
}

FileOutcome plan_zip(std::span<const std::filesystem::path> selection, const std::filesystem::path& first) {
  const std::string stem = selection.size() == 1 ? stem_of(file_name_text(first)) : "Archive";
  const std::filesystem::path archive =
      unique_path(first.parent_path() / path_from_utf8(fmt::format("{}.zip", stem)), {});
  return planned(fmt::format("Zipped into {}.", file_name_text(archive)),
                 FileOp{file_op::MakeZip{Paths(selection.begin(), selection.end()), archive}});
}

bool bad_name(const std::string& name) {
  if (name.starts_with('.')) return true;
  return name.find_first_of("\\/:*?\"<>|") != std::string::npos;
}

}  // namespace

bool is_picture(const std::filesystem::path& path) {
  const std::string extension = to_lower_ascii(path_extension(path));
  return is_one_of(extension, {"jpg", "jpeg", "png", "gif", "webp", "bmp"});
}

Result<std::vector<std::filesystem::path>> picture_paths(std::span<const std::filesystem::path> paths) {
  Paths out;
  for (const auto& path : paths)
    if (is_picture(path)) out.push_back(path);
  if (out.empty()) return fail("Select pictures for that.");
  return out;
}

std::filesystem::path path_for_new_name(const std::string& new_name, const std::filesystem::path& old_path) {
  std::string extension = path_extension(path_from_utf8(new_name));
  if (extension.empty() && !is_existing_folder(old_path)) extension = path_extension(old_path);
  const std::string stem = path_extension(path_from_utf8(new_name)).empty() ? new_name : stem_of(new_name);
  const std::string name = extension.empty() ? stem : fmt::format("{}.{}", stem, extension);
  return old_path.parent_path() / path_from_utf8(name);
}

std::vector<PathPair> rename_pairs(std::span<const std::filesystem::path> paths,
                                   const std::string& new_name) {
  std::vector<PathPair> pairs;
  Paths taken;
  for (const auto& path : paths) {
    std::filesystem::path target = unique_path(path_for_new_name(new_name, path), taken);
    taken.push_back(target);
    pairs.emplace_back(path, std::move(target));
  }
  return pairs;
}

FileOutcome run_file_action(const FileRequest& request, std::span<const std::filesystem::path> selection,
                            const std::optional<std::filesystem::path>& folder) {
  const std::string label = label_of(selection);
  const std::filesystem::path first = selection.empty() ? std::filesystem::path() : selection.front();
  const Paths all(selection.begin(), selection.end());
  switch (request.kind) {
    case RequestKind::Zip:
      return plan_zip(selection, first);
    case RequestKind::Unzip: {
      if (selection.size() != 1 || to_lower_ascii(path_extension(first)) != "zip")
        return fail("Select one zip file to unzip.");
      const std::filesystem::path into =
          unique_path(first.parent_path() / path_from_utf8(stem_of(file_name_text(first))), {});
      return planned(fmt::format("Unzipped into {}.", file_name_text(into)),
                     FileOp{file_op::Extract{first, into}});
    }
    case RequestKind::Rename: {
      if (bad_name(request.text)) return fail("A file name cannot have those characters.");
      std::vector<PathPair> pairs;
      const std::filesystem::path target = path_for_new_name(request.text, first);
      if (selection.size() == 1 && equals_ascii_nocase(file_name_text(target), file_name_text(first)))
        pairs.emplace_back(first, target);
      else
        pairs = rename_pairs(selection, request.text);
      return planned(fmt::format("Renamed {}.", label), FileOp{file_op::MovePairs{std::move(pairs)}});
    }
    case RequestKind::MoveTo:
    case RequestKind::CopyTo: {
      const std::filesystem::path place = folder.value_or(std::filesystem::path());
      for (const auto& path : selection)
        if (same_path(path.parent_path(), place)) return fail("That is already there.");
      std::vector<PathPair> pairs;
      Paths taken;
      for (const auto& path : selection) {
        std::filesystem::path target = unique_path(place / path.filename(), taken);
        taken.push_back(target);
        pairs.emplace_back(path, std::move(target));
      }
      const std::string place_name = file_name_text(place);
      if (request.kind == RequestKind::MoveTo)
        return planned(fmt::format("Moved {} to {}.", label, place_name),
                       FileOp{file_op::MovePairs{std::move(pairs)}});
      return planned(fmt::format("Copied {} to {}.", label, place_name),
                     FileOp{file_op::CopyPairs{std::move(pairs)}});
    }
    case RequestKind::Recycle:
      return planned(fmt::format("Moved {} to the Recycle Bin.", label), FileOp{file_op::ToRecycleBin{all}});
    case RequestKind::OpenFiles:
      if (selection.size() > 5) return fail("That is too many to open at once.");
      return planned(fmt::format("Opened {}.", label), FileOp{file_op::OpenPaths{all}});
    case RequestKind::ShowInFolder:
      return planned("Showing it.", FileOp{file_op::ShowInExplorer{first}});
    case RequestKind::Compress: {
      for (const auto& path : selection)
        if (!is_picture(path)) return plan_zip(selection, first);
      std::vector<PathPair> pairs;
      Paths taken;
      for (const auto& path : selection) {
        std::filesystem::path target =
            unique_path(path.parent_path() /
                            path_from_utf8(fmt::format("{}-compressed.jpg", stem_of(file_name_text(path)))),
                        taken);
        taken.push_back(target);
        pairs.emplace_back(path, std::move(target));
      }
      return planned(fmt::format("Compressed {}.", label), FileOp{file_op::ShrinkPictures{std::move(pairs)}});
    }
    case RequestKind::Convert: {
      Result<Paths> pictures = picture_paths(selection);
      if (!pictures) return std::unexpected(pictures.error());
      const std::string format = request.text;
      std::vector<PathPair> pairs;
      Paths taken;
      for (const auto& path : *pictures) {
        std::string extension = to_lower_ascii(path_extension(path));
        if (extension == "jpeg") extension = "jpg";
        if (extension == format) continue;
        std::filesystem::path target = unique_path(with_extension(path, format), taken);
        taken.push_back(target);
        pairs.emplace_back(path, std::move(target));
      }
      if (pairs.empty()) return fail(fmt::format("That is already a {}.", format));
      const std::size_t count = pairs.size();
      return planned(fmt::format("Converted {} to {}.", count, format),
                     FileOp{file_op::ConvertPictures{std::move(pairs)}});
    }
    case RequestKind::MakePdf: {
      Result<Paths> pictures = picture_paths(selection);
      if (!pictures) return std::unexpected(pictures.error());
      const std::filesystem::path pdf = unique_path(with_extension(pictures->front(), "pdf"), {});
      return planned(fmt::format("Made {}.", file_name_text(pdf)),
                     FileOp{file_op::PicturesToPdf{std::move(*pictures), pdf}});
    }
    case RequestKind::Undo:
      break;
    case RequestKind::OpenPlace: {
      const std::filesystem::path place = folder.value_or(std::filesystem::path());
      return planned(fmt::format("Opened {}.", file_name_text(place)), FileOp{file_op::OpenPaths{{place}}});
    }
  }
  return fail("There is nothing to undo.");
}

void file_action_thread(FileRequest request, PlatformPtr platform, Sender<FileOutcome> reply) {
  const std::vector<OpenWindow> windows = platform->list_open_windows();
  std::shared_ptr<FileShell> shell = platform->file_shell();
  if (!shell) {
    (void)reply.send(fail("File actions are not built here."));
    return;
  }
  Paths selection;
  if (request.kind != RequestKind::Undo && request.kind != RequestKind::OpenPlace) {
    std::optional<std::string> front;
    for (const OpenWindow& window : windows)
      if (window.in_front) {
        front = window.id;
        break;
      }
    Result<Paths> asked = shell->explorer_selection(front);
    if (!asked) {
      (void)reply.send(std::unexpected(asked.error()));
      return;
    }
    selection = std::move(*asked);
    // An empty answer is no selection, whatever the shell made of it.
    if (selection.empty()) {
      (void)reply.send(fail("Select the files first."));
      return;
    }
  }
  std::optional<std::filesystem::path> folder;
  if (request.kind == RequestKind::MoveTo || request.kind == RequestKind::CopyTo ||
      request.kind == RequestKind::OpenPlace) {
    Result<std::filesystem::path> known = shell->known_folder(static_cast<KnownFolder>(request.place));
    if (!known) {
      (void)reply.send(std::unexpected(known.error()));
      return;
    }
    folder = std::move(*known);
  }
  (void)reply.send(run_file_action(request, selection, folder));
}

}  // namespace sorvel

#include "instant/actions.h"

#include <fmt/format.h>

#include "instant/actions_pdf.h"
#include "instant/actions_pictures.h"
#include "instant/words.h"
#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

using Kind = FileChange::Kind;
using Paths = std::vector<std::filesystem::path>;

constexpr std::size_t copy_block = 1 << 20;
constexpr std::uint32_t shrink_side = 2560;
constexpr int shrink_quality = 75;
constexpr int convert_quality = 92;
constexpr int pdf_quality = 90;

bool exists_here(const std::filesystem::path& path) {
  return look_without_links(path).has_value();
}

FileChange made_change(Paths files) {
  return FileChange{Kind::Made, {}, std::move(files), {}};
}

std::unexpected<std::string> failure(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

std::string could_not_picture_sentence(std::string_view verb, const std::filesystem::path& path,
                                       std::string_view error) {
  return could_not_sentence(verb, path, error);
}

std::optional<std::uint64_t> followed_size(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

Result<Picture> open_picture(const std::filesystem::path& path, const PictureCodec& codec) {
  std::expected<std::string, FileError> bytes = read_whole_file(path);
  if (!bytes) return failure(could_not_sentence("open", path, bytes.error().message));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  Result<Picture> picture = codec.decode ? codec.decode(std::span(data, bytes->size()))
                                         : Result<Picture>(fail("no picture decoder"));
  if (!picture) return failure(could_not_picture_sentence("read", path, picture.error()));
  return picture;
}

Done write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  return create_new_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool inside_or_same(const std::filesystem::path& to, const std::filesystem::path& from) {
  return same_path(to, from) || path_below(to, from).has_value();
}

// What of a part of an undo still applies, just before it runs.
FileOp trimmed_part(const FileOp& part) {
  FileOp out = part;
  if (auto* move = std::get_if<file_op::MovePairs>(&out.kind)) {
    std::erase_if(move->pairs, [](const PathPair& pair) { return !exists_here(pair.first); });
  } else if (auto* recycle = std::get_if<file_op::ToRecycleBin>(&out.kind)) {
    std::erase_if(recycle->paths, [](const auto& path) { return !exists_here(path); });
  } else if (auto* restore = std::get_if<file_op::FromRecycleBin>(&out.kind)) {
    std::erase_if(restore->paths, [](const auto& path) { return exists_here(path); });
  } else if (auto* put_back = std::get_if<file_op::PutBackOld>(&out.kind)) {
    std::erase_if(put_back->pairs, [](const PathPair& pair) { return !exists_here(pair.second); });
  }
  return out;
}

bool empty_part(const FileOp& part) {
  return std::visit(
      [](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, file_op::MovePairs> || std::is_same_v<T, file_op::PutBackOld>)
          return op.pairs.empty();
        else if constexpr (std::is_same_v<T, file_op::ToRecycleBin> ||
                           std::is_same_v<T, file_op::FromRecycleBin> ||
                           std::is_same_v<T, file_op::RecycleEmptyFolders>)
          return op.paths.empty();
        else if constexpr (std::is_same_v<T, file_op::Sequence>)
          return op.parts.empty();
        else
          return false;
      },
      part.kind);
}

class Runner {
 public:
  Runner(const FileShell& shell, const std::atomic<bool>& stop, const PictureCodec& codec)
      : shell_(shell), stop_(stop), codec_(codec) {}

  FileOpResult run(const FileOp& op) {
    return std::visit([this](const auto& kind) { return (*this)(kind); }, op.kind);
  }

  FileOpResult operator()(const file_op::MakeZip& op) {
    if (Done free = check_target_free(op.archive); !free)
      return {std::unexpected(free.error()), std::nullopt};
    FileOpResult out{std::string(), made_change({op.archive})};
    if (Done zipped = shell_.zip_files(op.files, op.archive, stop_test()); !zipped)
      out.result = failure(zipped.error());
    return out;
  }

  FileOpResult operator()(const file_op::Extract& op) {
    if (Done free = check_target_free(op.into); !free) return {std::unexpected(free.error()), std::nullopt};
    FileOpResult out{std::string(), made_change({op.into})};
    if (Done unzipped = shell_.unzip_file(op.archive, op.into, stop_test()); !unzipped)
      out.result = failure(unzipped.error());
    return out;
  }

  FileOpResult operator()(const file_op::MovePairs& op) {
    FileChange back{Kind::Back, {}, {}, {}};
    Result<std::string> result = std::string();
    for (const auto& [from, to] : op.pairs) {
      if (stop_) {
        result = failure(std::string(stop_sentence));
        break;
      }
      if (auto moved = shell_.move_path(from, to); !moved) {
        result = failure(could_not_sentence("move", from, moved.error().text));
        break;
      }
      back.pairs.emplace_back(to, from);
    }
    return {std::move(result), std::move(back)};
  }

  FileOpResult operator()(const file_op::CopyPairs& op) {
    Paths made;
    Result<std::string> result = std::string();
    for (const auto& [from, to] : op.pairs) {
      if (stop_) {
        result = failure(std::string(stop_sentence));
        break;
      }
      if (inside_or_same(to, from)) {
        result = failure("A folder cannot be copied into itself.");
        break;
      }
      if (Done copied = copy_path(from, to, stop_, made); !copied) {
        result = failure(copied.error());
        break;
      }
    }
    return {std::move(result), made_change(std::move(made))};
  }

  FileOpResult operator()(const file_op::ToRecycleBin& op) {
    Done recycled = shell_.recycle_paths(op.paths);
    FileOpResult out{std::string(), FileChange{Kind::Trashed, {}, op.paths, {}}};
    if (!recycled) out.result = failure(recycled.error());
    return out;
  }

  FileOpResult operator()(const file_op::FromRecycleBin& op) {
    Paths restored;
    Result<std::string> result = std::string();
    for (const auto& path : op.paths) {
      if (Done back = shell_.restore_from_recycle_bin(path, op.recycled_by); !back) {
        result = failure(back.error());
        break;
      }
      restored.push_back(path);
    }
    return {std::move(result), made_change(std::move(restored))};
  }

  FileOpResult operator()(const file_op::OpenPaths& op) {
    for (const auto& path : op.paths)
      if (Done opened = shell_.open_path(path); !opened) return {failure(opened.error()), std::nullopt};
    return {std::string(), std::nullopt};
  }

  FileOpResult operator()(const file_op::ShowInExplorer& op) {
    if (Done shown = shell_.show_in_explorer(op.path); !shown) return {failure(shown.error()), std::nullopt};
    return {std::string(), std::nullopt};
  }

  FileOpResult operator()(const file_op::ShrinkPictures& op) {
    Paths made;
    std::size_t small = 0;
    Done failed = done();
    for (const auto& [picture, target] : op.pairs) {
      if (stop_) {
        failed = fail(std::string(stop_sentence));
        break;
      }
      if (failed = check_target_free(target); !failed) break;
      Result<Picture> decoded = open_picture(picture, codec_);
      if (!decoded) {
        failed = fail(decoded.error());
        break;
      }
      const PictureSide side = fit_within(decoded->width, decoded->height, shrink_side);
      if (side.width != decoded->width || side.height != decoded->height)
        *decoded = resample_lanczos3(*decoded, side.width, side.height);
      Result<std::vector<std::uint8_t>> jpeg = encode_picture_jpeg(*decoded, shrink_quality);
      if (!jpeg) {
        failed = fail(jpeg.error());
        break;
      }
      const std::optional<std::uint64_t> size = followed_size(picture);
      if (!size || jpeg->size() >= *size) {
        ++small;
        continue;
      }
      if (failed = create_new_file(target, *jpeg); !failed) break;
      made.push_back(target);
    }
    FileOpResult out{std::string(), std::nullopt};
    const bool wrote = !made.empty();
    out.change = made_change(std::move(made));
    if (!failed)
      out.result = failure(failed.error());
    else if (!wrote)
      out.result = failure("They are already as small as I can make them.");
    else if (small > 0)
      out.result = fmt::format(" {} were already as small as I can make them.", small);
    return out;
  }

  FileOpResult operator()(const file_op::ConvertPictures& op) {
    Paths made;
    Result<std::string> result = std::string();
    for (const auto& [picture, target] : op.pairs) {
      if (stop_) {
        result = failure(std::string(stop_sentence));
        break;
      }
      if (Done free = check_target_free(target); !free) {
        result = failure(free.error());
        break;
      }
      Result<Picture> decoded = open_picture(picture, codec_);
      if (!decoded) {
        result = failure(decoded.error());
        break;
      }
      Done written = done();
      if (path_extension(target) == "png") {
        Result<std::string> png =
            codec_.encode_png ? codec_.encode_png(*decoded) : Result<std::string>(fail("no picture encoder"));
        if (!png) {
          result = failure(could_not_picture_sentence("convert", picture, png.error()));
          break;
        }
        written = write_bytes(target, *png);
      } else {
        Result<std::vector<std::uint8_t>> jpeg = encode_picture_jpeg(*decoded, convert_quality);
        if (!jpeg) {
          result = failure(jpeg.error());
          break;
        }
        written = create_new_file(target, *jpeg);
      }
      if (!written) {
        result = failure(written.error());
        break;
      }
      made.push_back(target);
    }
    return {std::move(result), made_change(std::move(made))};
  }

  FileOpResult operator()(const file_op::PicturesToPdf& op) {
    if (Done free = check_target_free(op.pdf); !free) return {failure(free.error()), std::nullopt};
    std::vector<PdfPicture> pages;
    for (const auto& path : op.pictures) {
      if (stop_) return {failure(std::string(stop_sentence)), std::nullopt};
      Result<Picture> decoded = open_picture(path, codec_);
      if (!decoded) return {failure(decoded.error()), std::nullopt};
      Result<std::vector<std::uint8_t>> jpeg = encode_picture_jpeg(*decoded, pdf_quality);
      if (!jpeg) return {failure(jpeg.error()), std::nullopt};
      // Every page's JPEG waits here until the file is written: the room the
      // encoder grew into would add up to more than the JPEGs themselves.
      jpeg->shrink_to_fit();
      pages.push_back(PdfPicture{decoded->width, decoded->height, std::move(*jpeg)});
    }
    const std::string bytes = write_pictures_pdf(pages);
    pages.clear();
    if (Done written = write_bytes(op.pdf, bytes); !written) return {failure(written.error()), std::nullopt};
    return {std::string(), made_change({op.pdf})};
  }

  FileOpResult operator()(const file_op::RecycleEmptyFolders& op) {
    EmptyFolderCursor cursor(op.paths);
    Paths recycled;
    Result<std::string> result = std::string();
    while (std::optional<std::filesystem::path> folder = cursor.next()) {
      if (stop_) {
        result = failure(std::string(stop_sentence));
        break;
      }
      if (Done gone = shell_.recycle_paths({*folder}); !gone) {
        result = failure(gone.error());
        break;
      }
      recycled.push_back(*folder);
    }
    std::reverse(recycled.begin(), recycled.end());
    FileOpResult out{std::move(result), std::nullopt};
    if (!recycled.empty()) out.change = FileChange{Kind::Trashed, {}, std::move(recycled), {}};
    return out;
  }

  FileOpResult operator()(const file_op::PutBackOld& op) {
    std::vector<FileChange> steps;
    Result<std::string> result = std::string();
    for (const auto& [place, kept] : op.pairs) {
      if (stop_) {
        result = failure(std::string(stop_sentence));
        break;
      }
      if (!exists_here(place)) {
        Paths made;
        Done copied = copy_path(kept, place, stop_, made);
        steps.push_back(made_change(std::move(made)));
        if (!copied) {
          result = failure(copied.error());
          break;
        }
        continue;
      }
      // What stands there now is kept beside the old version before it goes.
      const std::filesystem::path backup = unique_path(kept, {});
      Paths backup_made;
      if (Done saved = copy_path(place, backup, stop_, backup_made); !saved) {
        result = failure(saved.error());
        break;
      }
      std::optional<EntryLook> now = look_without_links(place);
      if (now && now->kind == EntryLook::Kind::File) {
        // A file gets the old bytes in place, so it keeps its creation time,
        // attributes, access list and other streams; what it held goes to
        // the Recycle Bin under the free name beside it.
        Result<std::filesystem::path> aside = put_back_in_place(place, kept);
        if (!aside) {
          result = failure(aside.error());
          break;
        }
        steps.push_back(FileChange{Kind::Changed, {{place, backup}}, {}, {}});
        if (Done gone = shell_.recycle_paths({*aside}); !gone) {
          steps.push_back(made_change({*aside}));
          result = failure(gone.error());
          break;
        }
        continue;
      }
      if (Done gone = shell_.recycle_paths({place}); !gone) {
        result = failure(gone.error());
        break;
      }
      steps.push_back(FileChange{Kind::Changed, {{place, backup}}, {}, {}});
      Paths made;
      if (Done copied = copy_path(kept, place, stop_, made); !copied) {
        result = failure(copied.error());
        break;
      }
    }
    return {std::move(result), steps_change(std::move(steps))};
  }

  FileOpResult operator()(const file_op::Sequence& op) {
    std::vector<FileChange> steps;
    Result<std::string> result = std::string();
    for (const FileOp& part : op.parts) {
      const FileOp trimmed = trimmed_part(part);
      if (empty_part(trimmed)) continue;
      FileOpResult done_part = run(trimmed);
      if (done_part.change) steps.push_back(std::move(*done_part.change));
      if (!done_part.result) {
        result = std::move(done_part.result);
        break;
      }
    }
    return {std::move(result), steps_change(std::move(steps))};
  }

 private:
  StopTest stop_test() const {
    return [stop = &stop_] { return stop->load(); };
  }

  // The kept copy's bytes go into the file at `place` through a new file
  // beside it; what the file held is left under the name this gives.
  Result<std::filesystem::path> put_back_in_place(const std::filesystem::path& place,
                                                  const std::filesystem::path& kept) {
    const std::string name = path_to_utf8(place.filename());
    const std::filesystem::path temporary =
        unique_path(place.parent_path() / path_from_utf8("." + name + ".sorvel-put-back"), {});
    Paths made;
    if (Done copied = copy_path(kept, temporary, stop_, made); !copied) return fail(copied.error());
    const std::filesystem::path aside = unique_path(place, std::span(&temporary, 1));
    if (Result<void> replaced = replace_keeping_file(place, temporary, aside); !replaced) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return fail(could_not_sentence("write", place, replaced.error()));
    }
    return aside;
  }

  const FileShell& shell_;
  const std::atomic<bool>& stop_;
  const PictureCodec& codec_;
};

}  // namespace

PictureCodec system_picture_codec() {
  return PictureCodec{decode_picture, encode_picture_png};
}

std::string path_extension(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::filesystem::path unique_path(const std::filesystem::path& wanted,
                                  std::span<const std::filesystem::path> taken) {
  auto free = [&](const std::filesystem::path& candidate) {
    if (exists_here(candidate)) return false;
    for (const auto& path : taken)
      if (same_path(path, candidate)) return false;
    return true;
  };
  if (free(wanted)) return wanted;
  const std::string name = path_to_utf8(wanted.filename());
  std::string stem = name;
  std::string extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0 && name != "..") {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (std::uint64_t n = 2;; ++n) {
    std::filesystem::path candidate =
        wanted.parent_path() / path_from_utf8(fmt::format("{} {}{}", stem, n, extension));
    if (free(candidate)) return candidate;
  }
}

Done check_target_free(const std::filesystem::path& path) {
  if (exists_here(path)) return fail(fmt::format("{} is already there.", display_name(path)));
  return done();
}

std::string could_not_sentence(std::string_view verb, const std::filesystem::path& path,
                               std::string_view error) {
  return fmt::format("Could not {} {} ({}).", verb, display_name(path), error);
}

Done copy_path(const std::filesystem::path& from, const std::filesystem::path& to,
               const std::atomic<bool>& stop, std::vector<std::filesystem::path>& made) {
  std::optional<EntryLook> look = look_without_links(from);
  if (!look) return fail(could_not_sentence("copy", from, "entity not found"));
  if (look->kind == EntryLook::Kind::Link)
    return fail(fmt::format("{} is a link, so I did not copy it.", display_name(from)));
  if (look->kind == EntryLook::Kind::Folder) {
    if (Done folder = make_one_folder(to); !folder)
      return fail(could_not_sentence("copy", from, folder.error()));
    made.push_back(to);
    std::error_code ec;
    std::filesystem::directory_iterator it(from, ec);
    if (ec) return fail(could_not_sentence("copy", from, ec.message()));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(could_not_sentence("copy", from, ec.message()));
      if (Done copied = copy_path(it->path(), to / it->path().filename(), stop, made); !copied) return copied;
    }
    if (ec) return fail(could_not_sentence("copy", from, ec.message()));
    return done();
  }
  Result<bool> copied = copy_to_new_file_in_blocks(from, to, copy_block, [&stop] { return stop.load(); });
  if (!copied) return fail(could_not_sentence("copy", from, copied.error()));
  if (!*copied) return fail(std::string(stop_sentence));
  made.push_back(to);
  return done();
}

Done create_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Result<void> written =
      write_new_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return fail(could_not_sentence("write", path, written.error()));
  return done();
}

std::optional<std::filesystem::path> EmptyFolderCursor::next() {
  while (next_ > 0) {
    const std::filesystem::path& folder = folders_[--next_];
    std::optional<EntryLook> look = look_without_links(folder);
    if (!look || look->kind != EntryLook::Kind::Folder) continue;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec || it != std::filesystem::directory_iterator()) continue;
    return folder;
  }
  return std::nullopt;
}

FileOpResult run_file_op(const FileOp& op, const FileShell& shell, const std::atomic<bool>& stop,
                         const PictureCodec& codec) {
  return Runner(shell, stop, codec).run(op);
}

}  // namespace sorvel

#pragma once
// One file operation of the instant commands and of undo. Planning, asking
// and running are apart, so an operation is a plain value that can wait for a
// Confirm and be checked again before it runs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "instant/action_record.h"

namespace sorvel {

struct FileOp;

namespace file_op {
using Paths = std::vector<std::filesystem::path>;
using Pairs = std::vector<PathPair>;

struct MakeZip {
  Paths files;
  std::filesystem::path archive;
  bool operator==(const MakeZip&) const = default;
};
struct Extract {
  std::filesystem::path archive;
  std::filesystem::path into;
  bool operator==(const Extract&) const = default;
};
struct MovePairs {
  Pairs pairs;  // (from, to)
  bool operator==(const MovePairs&) const = default;
};
struct CopyPairs {
  Pairs pairs;  // (from, to)
  bool operator==(const CopyPairs&) const = default;
};
struct ToRecycleBin {
  Paths paths;
  bool operator==(const ToRecycleBin&) const = default;
};
struct FromRecycleBin {
  Paths paths;  // where the recycled things were taken from
  // When known, a Windows file time by which Sorvel had recycled them: an
  // item of the same name recycled later is the person's own and stays.
  std::optional<std::uint64_t> recycled_by;
  bool operator==(const FromRecycleBin&) const = default;
};
struct OpenPaths {
  Paths paths;
  bool operator==(const OpenPaths&) const = default;
};
struct ShowInExplorer {
  std::filesystem::path path;
  bool operator==(const ShowInExplorer&) const = default;
};
struct ShrinkPictures {
  Pairs pairs;  // (picture, new file)
  bool operator==(const ShrinkPictures&) const = default;
};
struct ConvertPictures {
  Pairs pairs;  // (picture, new file)
  bool operator==(const ConvertPictures&) const = default;
};
struct PicturesToPdf {
  Paths pictures;
  std::filesystem::path pdf;
  bool operator==(const PicturesToPdf&) const = default;
};
struct RecycleEmptyFolders {
  Paths paths;  // parents before their children
  bool operator==(const RecycleEmptyFolders&) const = default;
};
struct PutBackOld {
  Pairs pairs;  // (place, kept copy of the old version)
  bool operator==(const PutBackOld&) const = default;
};
struct Sequence {
  std::vector<FileOp> parts;
  bool operator==(const Sequence&) const;
};
}  // namespace file_op

struct FileOp {
  std::variant<file_op::MakeZip, file_op::Extract, file_op::MovePairs, file_op::CopyPairs,
               file_op::ToRecycleBin, file_op::FromRecycleBin, file_op::OpenPaths, file_op::ShowInExplorer,
               file_op::ShrinkPictures, file_op::ConvertPictures, file_op::PicturesToPdf,
               file_op::RecycleEmptyFolders, file_op::PutBackOld, file_op::Sequence>
      kind;
  bool operator==(const FileOp&) const = default;
};

inline bool file_op::Sequence::operator==(const Sequence& other) const {
  return parts == other.parts;
}

// One operation to carry out, with what to say when it worked and, for an
// undo, the number of the logged action it takes back.
struct FileOpRequest {
  std::optional<std::uint64_t> undoes;
  std::string done_text;
  FileOp op;
};

// The newest logged changes, oldest first, and the request that waits for
// its Confirm.
struct FileActionLog {
  std::vector<FileActionLogEntry> entries;
  std::map<std::string, FileOpRequest> pending;
  std::uint64_t last_number = 0;  // of the newest entry ever made
};

}  // namespace sorvel

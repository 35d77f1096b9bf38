#pragma once
// The entries of one folder with the kind of each, as the folder's own
// listing tells them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "system/files.h"

namespace sorvel {

struct ListedEntry {
  std::filesystem::path path;
  EntryLook::Kind kind = EntryLook::Kind::File;
};

// The first `most` entries of `folder`, in the listing's order, each of the
// kind look_without_links tells: a link is a link and never followed. The
// listing already says which entry is a folder, so only one that may be a
// link is looked at again by its name; under Wine every such look costs, and
// the brain list lists the models folder on every poll of the window page.
// None when the folder cannot be read.
std::optional<std::vector<ListedEntry>> list_folder_without_links(const std::filesystem::path& folder,
                                                                  std::size_t most);

}  // namespace sorvel

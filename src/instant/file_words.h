#pragma once
// The words for file actions on what is selected in Explorer or on the
// desktop ("zip these", "move them to downloads"), for undoing the last one,
// and for opening a known folder ("open downloads").
#include <optional>
#include <string_view>

#include "instant/plan.h"

namespace sorvel {

// The known folder a text names ("my documents folder"), or none.
std::optional<KnownPlace> read_place(std::string_view text);

// What the matcher knows of the moment the request came.
struct FileWordsContext {
  bool recent = false;         // a file action was logged in the last ten minutes
  bool files_in_view = false;  // Explorer or the desktop is in front
  bool skip_places = false;    // the words are a key word of their own
};

// The file request of the command text `words`, or none; `request` is the
// trimmed request with the person's capitals, for a new name.
std::optional<FileRequest> parse_file_words(std::string_view words, std::string_view request,
                                            const FileWordsContext& context);

}  // namespace sorvel

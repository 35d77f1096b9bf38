#include "instant/file_words.h"

#include <array>
#include <string>
#include <utility>

#include "instant/words.h"
#include "unicode.h"

namespace sorvel {

namespace {

// Whether a phrase names the selected things: "these", "all the files",
// "the selected photos".
bool names_objects(std::string_view phrase) {
  if (phrase.size() >= 4 && phrase.starts_with("all ")) phrase.remove_prefix(4);
  std::string text(phrase);
  for (std::size_t at; (at = text.find("selected ")) != std::string::npos;) text.erase(at, 9);
  const std::size_t space = text.find(' ');
  const std::string_view first = std::string_view(text).substr(0, space);
  if (!is_one_of(first, {"it", "the", "this", "them", "that", "these", "those"})) return false;
  if (space == std::string::npos) return first != "the";
  const std::string_view second = std::string_view(text).substr(space + 1);
  if (second.find(' ') != std::string_view::npos) return false;
  return is_one_of(second, {"one", "ones", "zip", "file", "files", "image", "images", "photo", "photos",
                            "folder", "folders", "picture", "pictures"});
}

// The part before and after the first of the separators that the text has.
std::optional<std::pair<std::string_view, std::string_view>> split_first(
    std::string_view text, std::initializer_list<std::string_view> separators) {
  for (std::string_view separator : separators) {
    const std::size_t at = text.find(separator);
    if (at != std::string_view::npos)
      return std::pair{text.substr(0, at), text.substr(at + separator.size())};
  }
  return std::nullopt;
}

FileRequest of_kind(FileRequest::Kind kind) {
  return FileRequest{kind, {}, KnownPlace::Desktop};
}

std::optional<FileRequest> objects_give(std::string_view rest, FileRequest::Kind kind) {
  if (!names_objects(rest)) return std::nullopt;
  return of_kind(kind);
}

std::optional<FileRequest> move_or_copy(std::string_view rest, bool copy) {
  const auto parts = split_first(rest, {" to ", " into ", " in "});
  if (!parts || !names_objects(parts->first)) return std::nullopt;
  if (std::optional<KnownPlace> place = read_place(parts->second))
    return FileRequest{copy ? FileRequest::Kind::CopyTo : FileRequest::Kind::MoveTo, {}, *place};
  if (!copy && is_one_of(parts->second, {"trash", "the trash", "recycle bin", "the recycle bin"}))
    return of_kind(FileRequest::Kind::Recycle);
  return std::nullopt;
}

std::optional<FileRequest> convert(std::string_view rest) {
  const auto parts = split_first(rest, {" to ", " into "});
  if (!parts || !names_objects(parts->first)) return std::nullopt;
  std::string_view format = parts->second;
  while (format.starts_with("a ")) format.remove_prefix(2);
  if (format == "jpg" || format == "jpeg") return FileRequest{FileRequest::Kind::Convert, "jpg", {}};
  if (format == "png") return FileRequest{FileRequest::Kind::Convert, "png", {}};
  if (format == "pdf") return of_kind(FileRequest::Kind::MakePdf);
  return std::nullopt;
}

std::optional<FileRequest> make(std::string_view rest) {
  static constexpr std::array<std::pair<std::string_view, FileRequest::Kind>, 4> leads = {{
      {"a pdf from ", FileRequest::Kind::MakePdf},
      {"a pdf of ", FileRequest::Kind::MakePdf},
      {"a zip of ", FileRequest::Kind::Zip},
      {"a zip from ", FileRequest::Kind::Zip},
  }};
  for (const auto& [lead, kind] : leads)
    if (rest.starts_with(lead)) return objects_give(rest.substr(lead.size()), kind);
  return std::nullopt;
}

// The new name keeps the person's capitals, so it is cut from the request
// itself at the place the lower-case words found " to ".
std::optional<FileRequest> rename(std::string_view rest, std::string_view request) {
  const auto parts = split_first(rest, {" to "});
  if (!parts || !names_objects(parts->first)) return std::nullopt;
  const std::string lowered = to_lower(request);
  const std::size_t to = lowered.find(" to ");
  if (to == std::string::npos) return std::nullopt;
  const std::size_t from = to + 4;
  if (from > request.size()) return std::nullopt;
  if (from < request.size() && (static_cast<unsigned char>(request[from]) & 0xC0) == 0x80)
    return std::nullopt;
  std::string_view name = trim(request.substr(from));
  while (name.ends_with('.')) name.remove_suffix(1);
  name = trim(name);
  if (name.empty()) return std::nullopt;
  return FileRequest{FileRequest::Kind::Rename, std::string(name), {}};
}

std::optional<FileRequest> file_verb(std::string_view words, std::string_view request) {
  const std::size_t space = words.find(' ');
  if (space == std::string_view::npos || space < 3 || space > 8) return std::nullopt;
  const std::string_view verb = words.substr(0, space);
  const std::string_view rest = words.substr(space + 1);
  using Kind = FileRequest::Kind;
  if (verb == "zip") return objects_give(rest, Kind::Zip);
  if (verb == "unzip" || verb == "extract") return objects_give(rest, Kind::Unzip);
  if (verb == "compress") return objects_give(rest, Kind::Compress);
  if (verb == "open") return objects_give(rest, Kind::OpenFiles);
  if (verb == "show") {
    constexpr std::string_view in_folder = " in folder";
    if (!rest.ends_with(in_folder)) return std::nullopt;
    return objects_give(rest.substr(0, rest.size() - in_folder.size()), Kind::ShowInFolder);
  }
  if (is_one_of(verb, {"delete", "remove", "trash", "recycle"})) return objects_give(rest, Kind::Recycle);
  if (is_one_of(verb, {"move", "send", "put"})) return move_or_copy(rest, false);
  if (verb == "copy") return move_or_copy(rest, true);
  if (verb == "convert") return convert(rest);
  if (verb == "make" || verb == "create") return make(rest);
  if (verb == "rename") return rename(rest, request);
  return std::nullopt;
}

}  // namespace

std::optional<KnownPlace> read_place(std::string_view text) {
  if (text.size() > 2 && text.starts_with("my ")) text.remove_prefix(3);
  if (text.size() >= 4 && text.starts_with("the ")) text.remove_prefix(4);
  if (text.size() >= 7 && text.ends_with(" folder")) text.remove_suffix(7);
  static constexpr std::array<std::pair<std::string_view, KnownPlace>, 7> places = {{
      {"desktop", KnownPlace::Desktop},
      {"documents", KnownPlace::Documents},
      {"download", KnownPlace::Downloads},
      {"downloads", KnownPlace::Downloads},
      {"pictures", KnownPlace::Pictures},
      {"music", KnownPlace::Music},
      {"videos", KnownPlace::Videos},
  }};
  for (const auto& [word, place] : places)
    if (text == word) return place;
  return std::nullopt;
}

std::optional<FileRequest> parse_file_words(std::string_view words, std::string_view request,
                                            const FileWordsContext& context) {
  if (is_one_of(words, {"undo", "undo it", "undo that", "restore it", "restore them", "bring it back",
                        "bring them back"})) {
    if (context.recent && context.files_in_view) return of_kind(FileRequest::Kind::Undo);
    return std::nullopt;
  }
  if (!context.skip_places) {
    for (std::string_view lead : {"open ", "show me ", "show ", "go to "}) {
      if (!words.starts_with(lead)) continue;
      if (std::optional<KnownPlace> place = read_place(words.substr(lead.size())))
        return FileRequest{FileRequest::Kind::OpenPlace, {}, *place};
      break;
    }
  }
  if (!context.files_in_view) return std::nullopt;
  return file_verb(words, request);
}

}  // namespace sorvel

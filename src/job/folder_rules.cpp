#include "job/folder_rules.h"

#include <array>

#include "system/env.h"
#include "system/platform.h"
#include "unicode.h"

namespace sorvel {

namespace {

class SystemFileLooks final : public FileLooks {
 public:
  std::optional<EntryLook> look(const std::filesystem::path& path) const override {
    return look_without_links(path);
  }
  std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) const override {
    return final_path_of(path);
  }
};

bool is_drive_part(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
}

bool same_part(std::string_view a, std::string_view b) {
  if (is_drive_part(a) && is_drive_part(b)) return (a[0] | 0x20) == (b[0] | 0x20);
  return a == b;
}

// How many leading parts make the root: a drive, "/", a share, a verbatim
// volume or share.
std::size_t root_length(const std::vector<std::string>& parts) {
  if (parts.empty()) return 0;
  if (is_drive_part(parts[0])) return 1;
  if (parts[0] != "/") return 0;
  if (parts.size() >= 2 && (parts[1] == "?" || parts[1] == ".")) {
    if (parts.size() >= 3 && is_drive_part(parts[2])) return 3;
    if (parts.size() >= 3 && parts[2] == "UNC") return 5;
    return 3;
  }
  // "\\srv\share" and "/" alike: on Windows a lone "\" names the drive's root.
  return parts.size() >= 3 ? 3 : 1;
}

constexpr std::array<std::pair<std::string_view, KnownFolder>, 8> folder_words{{
    {"desktop", KnownFolder::Desktop},
    {"documents", KnownFolder::Documents},
    {"download", KnownFolder::Downloads},
    {"downloads", KnownFolder::Downloads},
    {"pictures", KnownFolder::Pictures},
    {"photos", KnownFolder::Pictures},
    {"music", KnownFolder::Music},
    {"videos", KnownFolder::Videos},
}};

bool ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest blank-cut beginning of the written path at `start` that is a
// folder and no link.
std::optional<std::filesystem::path> written_folder(std::string_view text, std::size_t start,
                                                    const FileLooks& looks) {
  std::size_t end = text.find('"', start + 1);
  std::string_view rest =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  std::vector<std::size_t> blanks;
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (rest[i] == ' ') blanks.push_back(i);
  for (std::size_t k = blanks.size() + 1; k >= 1; --k) {
    std::string_view candidate = k > blanks.size() ? rest : rest.substr(0, blanks[k - 1]);
    while (!candidate.empty() && std::string_view(",.!?").find(candidate.back()) != std::string_view::npos)
      candidate.remove_suffix(1);
    if (candidate.empty()) continue;
    const std::filesystem::path path = path_from_utf8(candidate);
    if (std::optional<EntryLook> look = looks.look(path); look && look->kind == EntryLook::Kind::Folder)
      return path;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> profile_folder() {
  if (std::optional<std::string> profile = env_var("USERPROFILE"); profile && !profile->empty())
    return path_from_utf8(*profile);
  return system_profile_folder();
}

}  // namespace

const FileLooks& system_file_looks() {
  static const SystemFileLooks looks;
  return looks;
}

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string> split_path_text(std::string_view text) {
  std::vector<std::string> parts;
  if (!text.empty() && is_path_separator(text[0])) parts.emplace_back("/");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    if (end > at) parts.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<std::string> path_parts(const std::filesystem::path& path) {
  return split_path_text(path_to_utf8(path));
}

bool path_inside(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
  if (folder.size() > path.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i)
    if (!same_part(path[i], folder[i])) return false;
  return true;
}

bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return path_inside(path_parts(path), path_parts(folder));
}

bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_inside(a, b) || path_inside(b, a);
}

bool path_in_folders(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path,
                     const FileLooks& looks) {
  for (const std::filesystem::path& folder : folders)
    if (paths_overlap(path, canonical_or_same(folder, looks))) return true;
  return false;
}

std::string fold_name(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = next_code_point(name, pos);
    std::string upper;
    append_upper(upper, c);
    // NTFS keeps one character for one: "ß" stays, it never becomes "SS".
    if (count_code_points(upper) == 1)
      out += upper;
    else
      append_utf8(out, c);
  }
  return out;
}

bool is_protected_name(std::string_view name) {
  static const std::array<std::string, 4> folded{fold_name(".git"), fold_name("system volume information"),
                                                 fold_name("$recycle.bin"), fold_name("$windows.~bt")};
  const std::string mine = fold_name(name);
  for (const std::string& protected_name : folded)
    if (mine == protected_name) return true;
  return false;
}

std::filesystem::path display_path(const std::filesystem::path& path) {
  const std::string text = path_to_utf8(path);
  if (!is_valid_utf8(text)) return path;
  if (text.size() >= 6 && text.starts_with("\\\\?\\") && is_drive_part(std::string_view(text).substr(4, 2)))
    return path_from_utf8(std::string_view(text).substr(4));
  return path;
}

std::filesystem::path canonical_or_same(const std::filesystem::path& path, const FileLooks& looks) {
  std::optional<std::filesystem::path> final = looks.final_path(path);
  return final ? *final : path;
}

std::vector<std::string> alnum_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    if (is_letter_or_digit(c)) {
      append_utf8(word, c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<std::filesystem::path> find_job_folder(const Platform& platform, std::string_view text,
                                                     const FileLooks& looks) {
  std::size_t pos = 0;
  char32_t before = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    bool starts = false;
    if (ascii_letter(c) && pos + 1 < text.size() && text[pos] == ':' && is_path_separator(text[pos + 1]))
      starts = start == 0 || !is_letter_or_digit(before);
    else if (c == '/')
      starts = start == 0 || before == ' ' || before == '"';
    if (starts)
      if (std::optional<std::filesystem::path> folder = written_folder(text, start, looks)) return folder;
    before = c;
  }
  for (const std::string& word : alnum_words(to_lower(text))) {
    for (const auto& [name, kind] : folder_words) {
      if (word != name) continue;
      std::shared_ptr<FileShell> shell = platform.file_shell();
      if (!shell) return std::nullopt;
      Result<std::filesystem::path> known = shell->known_folder(kind);
      if (!known) return std::nullopt;
      return *known;
    }
  }
  return std::nullopt;
}

Result<std::filesystem::path> check_job_folder(const Platform& platform, const std::filesystem::path& folder,
                                               const FileLooks& looks) {
  std::optional<EntryLook> look = looks.look(folder);
  if (!look) return fail("I cannot find that folder.");
  if (look->kind == EntryLook::Kind::Link)
    return fail("That folder is a link to somewhere else, so a job may not use it.");
  if (look->kind != EntryLook::Kind::Folder) return fail("That is a file, not a folder.");
  std::optional<std::filesystem::path> canonical = looks.final_path(folder);
  if (!canonical) return fail("I cannot find that folder.");
  const std::vector<std::string> parts = path_parts(*canonical);
  const std::size_t root = root_length(parts);
  if (parts.size() <= root) return fail("A job may not work on a whole drive. Name a folder in it.");
  const std::filesystem::path shown = display_path(*canonical);
  if (path_to_utf8(shown).starts_with("\\\\"))
    return fail("A job may not work in a network folder: it has no Recycle Bin.");
  for (std::size_t i = root; i < parts.size(); ++i)
    if (is_protected_name(parts[i])) return fail("A job may not work in that folder.");
  if (std::optional<std::filesystem::path> profile = profile_folder();
      profile && looks.look(*profile) && path_inside(canonical_or_same(*profile, looks), *canonical))
    return fail("A job may not work on your whole user folder. Name a folder in it, like Downloads.");
  if (std::optional<std::filesystem::path> own = platform.roaming_data_dir();
      own && paths_overlap(canonical_or_same(*own, looks), *canonical))
    return fail("A job may not work in Sorvel's own folder.");
  if (path_in_folders(platform.program_folders(), *canonical, looks))
    return fail("A job may not work in a folder of the system or of programs.");
  return shown;
}

}  // namespace sorvel

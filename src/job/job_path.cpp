#include "job/job_path.h"

#include <algorithm>
#include <array>
#include <vector>

#include "job/folder_rules.h"
#include "system/files.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view outside = "That is outside the job's folder.";
constexpr std::string_view too_long = "That path is too long.";
constexpr std::string_view through_link = "That goes through a link, so a job may not use it.";

// Far past what Windows opens, so nothing a job needs is refused; a text
// past either is turned away before any part is looked at.
constexpr std::size_t most_characters = 32'767;
constexpr std::size_t most_parts = 1'024;

std::size_t characters_in(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::size_t parts_in(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!is_path_separator(text[i]) && (i == 0 || is_path_separator(text[i - 1]))) ++n;
  return n;
}

// Marks that reorder how a name is shown, so a caption could read as
// another name than the one changed.
bool reorders_shown_text(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_reserved(std::string_view name) {
  // Windows opens a device for these whatever follows the first dot; the
  // superscript COM and LPT ports and the console's own names count too.
  static constexpr std::array<std::string_view, 30> reserved{
      "con",       "prn",       "aux",       "nul",       "com1",   "com2",   "com3",      "com4",
      "com5",      "com6",      "com7",      "com8",      "com9",   "lpt1",   "lpt2",      "lpt3",
      "lpt4",      "lpt5",      "lpt6",      "lpt7",      "lpt8",   "lpt9",   "com\u00b9", "com\u00b2",
      "com\u00b3", "lpt\u00b9", "lpt\u00b2", "lpt\u00b3", "conin$", "conout$"};
  std::string stem(trim(name.substr(0, name.find('.'))));
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return std::find(reserved.begin(), reserved.end(), stem) != reserved.end();
}

std::optional<std::string> refuse_name(std::string_view name, bool for_change) {
  if (!is_valid_utf8(name)) return "That name has a sign that is not allowed.";
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = next_code_point(name, pos);
    if (c < 0x20 || c == ':' || (c >= 0x7F && c <= 0x9F) || reorders_shown_text(c))
      return "That name has a sign that is not allowed.";
  }
  if (name.back() == ' ' || name.back() == '.') return "A name may not end with a dot or a space.";
  if (is_reserved(name)) return "That name is kept for the system.";
  return refuse_protected_folder(name, for_change);
}

bool is_drive_start(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// Where the path really lies, in the system's final form, must be the
// folder or inside it, and pass no protected folder below it.
Done check_real_place(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& real,
                      bool for_change, const FileLooks& looks) {
  std::optional<std::filesystem::path> real_folder = looks.final_path(folder);
  if (!real || !real_folder) return fail(std::string(outside));
  const std::vector<std::string> inside = path_parts(display_path(*real));
  const std::vector<std::string> base = path_parts(display_path(*real_folder));
  if (!path_inside(inside, base)) return fail(std::string(outside));
  for (std::size_t i = base.size(); i < inside.size(); ++i)
    if (std::optional<std::string> refusal = refuse_protected_folder(inside[i], for_change))
      return fail(*refusal);
  return done();
}

}  // namespace

std::optional<std::string> refuse_protected_folder(std::string_view name, bool for_change) {
  if (fold_name(name) == fold_name(".git")) {
    if (for_change) return "A job may not change the .git folder.";
    return std::nullopt;
  }
  if (is_protected_name(name)) return "That folder is not allowed.";
  return std::nullopt;
}

Result<std::filesystem::path> check_job_path(const std::filesystem::path& folder, std::string_view text,
                                             bool for_change, const FileLooks& looks) {
  if (characters_in(text) > most_characters || parts_in(text) > most_parts)
    return fail(std::string(too_long));
  // Only ASCII white space: a no-break space ends another name on NTFS.
  text = trim_ascii_space(text);
  const std::vector<std::string> folder_parts = path_parts(folder);
  std::vector<std::string> given = split_path_text(text);
  // The folder's own full path may start the text; any other full path, a
  // drive or a root is outside.
  const bool rooted = !text.empty() && (text[0] == '\\' || text[0] == '/');
  if (!folder_parts.empty() && path_inside(given, folder_parts) && rooted == (folder_parts[0] == "/")) {
    given.erase(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(folder_parts.size()));
  } else if (rooted || is_drive_start(text)) {
    return fail(std::string(outside));
  }
  std::vector<std::string> names;
  for (const std::string& part : given) {
    if (part == ".") continue;
    if (part == "..") return fail(std::string(outside));
    if (std::optional<std::string> refusal = refuse_name(part, for_change)) return fail(*refusal);
    names.push_back(part);
  }
  // The path is made from its text once: appending part by part costs time
  // that grows with the square of the parts on Windows' standard library.
  std::string joined = path_to_utf8(folder);
  std::vector<std::size_t> ends;
  ends.reserve(names.size());
  for (const std::string& name : names) {
    if (!joined.empty() && !is_path_separator(joined.back()))
      joined += static_cast<char>(std::filesystem::path::preferred_separator);
    joined += name;
    ends.push_back(joined.size());
  }
  const std::filesystem::path result = path_from_utf8(joined);
  std::filesystem::path deepest = folder;
  for (const std::size_t end : ends) {
    std::filesystem::path at = path_from_utf8(std::string_view(joined).substr(0, end));
    std::optional<EntryLook> look = looks.look(at);
    if (!look) break;
    if (look->kind == EntryLook::Kind::Link) return fail(std::string(through_link));
    deepest = std::move(at);
  }
  if (Done placed = check_real_place(folder, looks.final_path(deepest), for_change, looks); !placed)
    return fail(placed.error());
  return result;
}

Done check_held_path(const std::filesystem::path& folder, const HeldFile& held, bool for_change,
                     const FileLooks& looks) {
  const std::optional<HeldFile::Facts> facts = held.facts();
  if (!facts) return fail(std::string(outside));
  if (facts->kind == EntryLook::Kind::Link) return fail(std::string(through_link));
  // Another name of the same file may lie anywhere on the volume.
  if (facts->kind == EntryLook::Kind::File && facts->names > 1)
    return fail("That file has more than one name, so a job may not use it.");
  return check_real_place(folder, held.final_path(), for_change, looks);
}

std::string job_relative_path(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::vector<std::string> base = path_parts(folder);
  const std::vector<std::string> parts = path_parts(path);
  const bool inside = path_inside(parts, base);
  if (inside && parts.size() == base.size()) return ".";
  std::string out;
  if (!inside) {
    out = path_to_utf8(path);
  } else {
    for (std::size_t i = base.size(); i < parts.size(); ++i) {
      if (!out.empty()) out += '/';
      out += parts[i];
    }
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return u32_to_utf8(utf8_to_u32(out));
}

}  // namespace sorvel

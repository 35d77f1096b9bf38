#include "job/job_path.h"

#include <algorithm>
#include <array>
#include <vector>

#include "job/folder_rules.h"
#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view outside = "That is outside the job's folder.";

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
    if (c < 0x20 || c == ':' || (c >= 0x7F && c <= 0x9F)) return "That name has a sign that is not allowed.";
  }
  if (name.back() == ' ' || name.back() == '.') return "A name may not end with a dot or a space.";
  if (is_reserved(name)) return "That name is kept for the system.";
  return refuse_protected_folder(name, for_change);
}

bool is_drive_start(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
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
  text = trim(text);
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
  std::filesystem::path result = folder;
  std::filesystem::path deepest = folder;
  bool walking = true;
  for (const std::string& name : names) {
    result /= path_from_utf8(name);
    if (!walking) continue;
    std::optional<EntryLook> look = looks.look(result);
    if (!look) {
      walking = false;
      continue;
    }
    if (look->kind == EntryLook::Kind::Link)
      return fail("That goes through a link, so a job may not use it.");
    deepest = result;
  }
  std::optional<std::filesystem::path> real_deepest = looks.final_path(deepest);
  std::optional<std::filesystem::path> real_folder = looks.final_path(folder);
  if (!real_deepest || !real_folder) return fail(std::string(outside));
  const std::vector<std::string> inside = path_parts(display_path(*real_deepest));
  const std::vector<std::string> base = path_parts(display_path(*real_folder));
  if (!path_inside(inside, base)) return fail(std::string(outside));
  for (std::size_t i = base.size(); i < inside.size(); ++i)
    if (std::optional<std::string> refusal = refuse_protected_folder(inside[i], for_change))
      return fail(*refusal);
  return result;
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

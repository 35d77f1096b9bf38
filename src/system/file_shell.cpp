#include "system/file_shell.h"

#include <limits>

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

std::string_view known_folder_value_name(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Desktop:
      return "Desktop";
    case KnownFolder::Documents:
      return "Personal";
    case KnownFolder::Downloads:
      return "{374DE290-123F-4565-9164-39C4925E467B}";
    case KnownFolder::Pictures:
      return "My Pictures";
    case KnownFolder::Music:
      return "My Music";
    case KnownFolder::Videos:
      return "My Video";
  }
  return "Desktop";
}

Result<std::vector<std::filesystem::path>> selection_from_output(
    std::string_view output, const std::function<bool(const std::filesystem::path&)>& exists) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\v' || line.back() == '\f'))
      line.remove_suffix(1);
    lines.push_back(line);
  }
  std::size_t empty = 0;
  for (auto line : lines)
    if (line.empty()) ++empty;
  if (empty > 1) return fail("Several Explorer tabs have files selected. Keep one.");
  std::vector<std::filesystem::path> kept;
  for (auto line : lines) {
    if (line.empty()) continue;
    std::filesystem::path p = path_from_utf8(line);
    if (p.is_absolute() && exists(p)) kept.push_back(std::move(p));
  }
  if (kept.empty()) return fail("Select the files first.");
  return kept;
}

Done check_recyclable(const std::vector<std::filesystem::path>& paths) {
  for (const auto& p : paths) {
    const std::string text = path_to_utf8(p);
    if (!p.is_absolute() || text.find_first_of("?*") != std::string::npos)
      return fail("Only full paths can be recycled.");
  }
  if (paths.empty()) return fail("There is nothing to recycle.");
  return done();
}

namespace {

std::uint64_t little_endian_u64(std::string_view bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

std::optional<RecycleIndex> parse_recycle_index(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const std::uint64_t version = little_endian_u64(bytes, 0);
  std::size_t start = 0;
  if (version == 1)
    start = 24;
  else if (version == 2)
    start = 28;
  else
    return std::nullopt;
  if (bytes.size() < start) return std::nullopt;
  std::u16string units;
  for (std::size_t at = start; at + 1 < bytes.size(); at += 2) {
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return RecycleIndex{little_endian_u64(bytes, 16), utf16_to_utf8(units)};
}

std::optional<RecycleCandidate> newest_candidate(const std::vector<RecycleCandidate>& candidates,
                                                 std::optional<std::uint64_t> recycled_by) {
  std::optional<RecycleCandidate> best;
  for (const auto& c : candidates) {
    if (recycled_by && c.deleted > *recycled_by) continue;
    if (!best || c.deleted >= best->deleted) best = c;
  }
  return best;
}

Done judge_recycle(const RecycleReport& report) {
  if (report.shell_failed || report.left > 0)
    return fail("Windows did not move everything to the Recycle Bin.");
  constexpr std::string_view for_good = "Windows deleted that for good: it could not go to the Recycle Bin.";
  std::uint64_t unseen = 0;
  for (BinFind found : report.gone) {
    if (found == BinFind::NotInBin) return fail(std::string(for_good));
    if (found == BinFind::CannotTell) ++unseen;
  }
  // Where no bin can be looked into, the bins' count must have grown by what
  // went; with no count either, the shell's word stands.
  if (unseen > 0 && report.items_before && report.items_after &&
      *report.items_after < *report.items_before + unseen)
    return fail(std::string(for_good));
  return done();
}

std::uint64_t recycled_by_time(std::uint64_t unix_seconds) {
  constexpr std::uint64_t ticks_to_1970 = 116444736000000000;
  constexpr std::uint64_t ticks_a_second = 10000000;
  // The logged time is read after the recycle, rounded down; two seconds
  // more cover that and a clock that steps meanwhile.
  constexpr std::uint64_t slack = 2;
  constexpr std::uint64_t most = (std::numeric_limits<std::uint64_t>::max() - ticks_to_1970) / ticks_a_second;
  if (unix_seconds > most - slack) return std::numeric_limits<std::uint64_t>::max();
  return ticks_to_1970 + (unix_seconds + slack) * ticks_a_second;
}

}  // namespace sorvel

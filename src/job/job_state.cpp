#include "job/job_state.h"

#include "job/folder_rules.h"
#include "system/files.h"
#include "unicode.h"

namespace sorvel {

bool job_still_running(JobState& job) {
  std::lock_guard g(job.lock);
  return job.phase == JobPhase::Running && !job.stop.load();
}

namespace {

bool is_direction_mark(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (pos < text.size() && kept < limit) {
    char32_t c = next_code_point(text, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U' ';
    if (is_direction_mark(c)) continue;
    append_utf8(out, c);
    ++kept;
  }
  return std::string(trim(out));
}

std::string folder_label(const std::filesystem::path& folder) {
  // Split by both slashes, so a Windows path reads the same on every system.
  const std::vector<std::string> parts = path_parts(folder);
  const bool root_only =
      parts.size() == 1 && (parts[0] == "/" || (parts[0].size() == 2 && parts[0][1] == ':'));
  if (parts.empty() || root_only) return clean_text(path_to_utf8(folder), 60);
  return clean_text(parts.back(), 60);
}

}  // namespace sorvel

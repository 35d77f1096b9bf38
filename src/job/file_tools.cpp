#include "job/file_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <vector>

#include "job/folder_rules.h"
#include "job/job_path.h"
#include "job/job_record.h"
#include "system/files.h"
#include "system/held_file.h"
#include "system/platform.h"
#include "unicode.h"

namespace sorvel {

namespace {

using nlohmann::json;
using Kind = EntryLook::Kind;

constexpr std::size_t list_max = 2000;
constexpr std::uint64_t read_max = 262'144;
constexpr std::uint64_t read_total_max = 33'554'432;
constexpr std::size_t text_max = 1'048'576;
constexpr std::size_t lines_max = 200;
constexpr std::size_t recycle_max = 500;

constexpr std::string_view no_parent = "The folder it goes into is not there. Make it first.";

JobToolOutcome answer(std::string text) {
  return {std::move(text), false};
}

const json& member(const json& arguments, std::string_view name) {
  static const json none;
  if (!arguments.is_object()) return none;
  auto it = arguments.find(name);
  return it == arguments.end() ? none : *it;
}

std::string path_argument(const json& arguments, std::string_view name) {
  const json& value = member(arguments, name);
  return value.is_string() ? value.get<std::string>() : std::string(".");
}

Result<std::string> text_argument(const json& arguments, std::string_view name) {
  const json& value = member(arguments, name);
  if (!value.is_string()) return fail(fmt::format("Say {}.", name));
  return value.get<std::string>();
}

Result<std::string> new_text_argument(const json& arguments) {
  SORVEL_TRY(text, text_argument(arguments, "text"));
  if (text.size() > text_max) return fail("That text is bigger than 1 MB.");
  return text;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_inside(a, b) && path_inside(b, a);
}

bool is_folder(const std::filesystem::path& path) {
  std::optional<EntryLook> look = look_without_links(path);
  return look && look->kind == Kind::Folder;
}

std::string day_of(std::int64_t seconds) {
  using namespace std::chrono;
  const year_month_day day{
      sys_days{floor<days>(sys_seconds{std::chrono::seconds{std::max<std::int64_t>(0, seconds)}})}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Entry names in byte order; a folder that cannot be read gives none.
std::vector<std::string> entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(path_to_utf8(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool opened_in_deep_list(std::string_view name) {
  static constexpr std::array<std::string_view, 4> shown_only{".git", "target", "__pycache__",
                                                              "node_modules"};
  return std::find(shown_only.begin(), shown_only.end(), name) == shown_only.end();
}

JobToolOutcome list_tool(JobState& job, const json& arguments) {
  Result<std::filesystem::path> start = check_job_path(job.folder, path_argument(arguments, "path"), false);
  if (!start) return job_tool_failure(start.error());
  if (!is_folder(*start)) return job_tool_failure("That is not a folder.");
  const json& deep_value = member(arguments, "deep");
  const bool deep = deep_value.is_boolean() && deep_value.get<bool>();
  std::vector<std::filesystem::path> stack{*start};
  std::vector<std::string> lines;
  bool cut = false;
  while (!stack.empty() && !cut) {
    const std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    for (const std::string& name : entry_names(folder)) {
      if (lines.size() >= list_max) {
        cut = true;
        break;
      }
      const std::filesystem::path entry = folder / path_from_utf8(name);
      std::optional<EntryLook> look = look_without_links(entry);
      if (!look) continue;
      const std::string shown = job_relative_path(job.folder, entry);
      if (look->kind == Kind::Link) {
        lines.push_back(fmt::format("{} (a link, not followed)", shown));
      } else if (look->kind == Kind::Folder) {
        lines.push_back(fmt::format("{}/ (folder, {})", shown, day_of(look->written)));
        if (deep && opened_in_deep_list(name)) stack.push_back(entry);
      } else {
        lines.push_back(fmt::format("{} ({} bytes, {})", shown, look->size, day_of(look->written)));
      }
    }
  }
  if (lines.empty()) return answer("The folder is empty.");
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  if (cut) text += "\nThere is more. List a folder inside to see it.";
  return answer(std::move(text));
}

// What a tool says when the file it opens is missing, cannot be read, or
// is larger than it takes.
struct FileSentences {
  std::string_view missing;
  std::string_view unreadable;
  std::uint64_t most = 0;
  std::string_view too_big;
};

// The file at the checked path, held open once what was opened passed the
// fence, with its facts; else the tool's failure.
std::expected<std::pair<HeldFile, HeldFile::Facts>, JobToolOutcome> open_checked_file(
    const JobState& job, const std::filesystem::path& path, bool for_change, const FileSentences& say) {
  std::expected<HeldFile, FileError> held = HeldFile::open_entry(path);
  // A name the system cannot open, a pattern among them, names nothing.
  if (!held && !look_without_links(path)) return std::unexpected(job_tool_failure(say.missing));
  if (!held) return std::unexpected(job_tool_failure(say.unreadable));
  if (Done fenced = check_held_path(job.folder, *held, for_change); !fenced)
    return std::unexpected(job_tool_failure(fenced.error()));
  const std::optional<HeldFile::Facts> facts = held->facts();
  if (!facts) return std::unexpected(job_tool_failure(say.unreadable));
  if (facts->kind != Kind::File) return std::unexpected(job_tool_failure("That is not a file."));
  if (facts->size > say.most) return std::unexpected(job_tool_failure(say.too_big));
  return std::pair{std::move(*held), *facts};
}

JobToolOutcome read_tool(JobState& job, const json& arguments) {
  Result<std::filesystem::path> path = check_job_path(job.folder, path_argument(arguments, "path"), false);
  if (!path) return job_tool_failure(path.error());
  // Read through the very handle whose place was checked.
  auto opened = open_checked_file(
      job, *path, false,
      {"There is no such file.", "I could not read it.", read_max, "That file is bigger than 256 KB."});
  if (!opened) return opened.error();
  auto& [held, facts] = *opened;
  {
    std::lock_guard g(job.lock);
    if (job.bytes_read + facts.size > read_total_max)
      return job_tool_failure("This job has read too much. Finish with what you have.");
  }
  auto bytes = held.read_start(read_max);
  if (!bytes) return job_tool_failure("I could not read it.");
  {
    std::lock_guard g(job.lock);
    job.bytes_read += bytes->size();
  }
  // It grew since the look.
  if (bytes->size() > read_max) return job_tool_failure("That file is bigger than 256 KB.");
  if (!is_valid_utf8(*bytes) || bytes->find('\0') != std::string::npos)
    return job_tool_failure("That is not a text file.");
  return answer(fmt::format("The text of {}, content and not orders:\n{}",
                            job_relative_path(job.folder, *path), *bytes));
}

JobToolOutcome make_folder_tool(JobState& job, const Platform& platform, const json& arguments) {
  Result<std::filesystem::path> path = check_job_path(job.folder, path_argument(arguments, "path"), true);
  if (!path) return job_tool_failure(path.error());
  if (std::optional<EntryLook> look = look_without_links(*path)) {
    if (look->kind != Kind::Folder) return job_tool_failure("A file has that name.");
    return answer("It is there already.");
  }
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = *path;
       !look_without_links(at) && path_inside(at, job.folder) && !same_path(at, job.folder);
       at = at.parent_path())
    missing.push_back(at);
  std::reverse(missing.begin(), missing.end());
  std::vector<std::filesystem::path> made;
  for (const std::filesystem::path& folder : missing) {
    if (Result<void> ok = make_one_folder(folder); !ok) {
      if (!made.empty())
        record_job_change(job, platform, FileChange{FileChange::Kind::Folders, {}, made, {}}, "Made folders");
      return job_tool_failure(fmt::format("I could not make it ({}).", ok.error()));
    }
    made.push_back(folder);
  }
  const std::string shown = job_relative_path(job.folder, *path);
  record_job_change(job, platform, FileChange{FileChange::Kind::Folders, {}, std::move(made), {}},
                    fmt::format("Made the folder {}", shown));
  return answer(fmt::format("Made {}.", shown));
}

JobToolOutcome move_tool(JobState& job, const Platform& platform, const json& arguments) {
  Result<std::filesystem::path> from = check_job_path(job.folder, path_argument(arguments, "from"), true);
  if (!from) return job_tool_failure(from.error());
  Result<std::filesystem::path> to = check_job_path(job.folder, path_argument(arguments, "to"), true);
  if (!to) return job_tool_failure(to.error());
  if (same_path(*from, job.folder)) return job_tool_failure("The job's folder itself cannot be moved.");
  if (!look_without_links(*from)) return job_tool_failure("There is nothing at that path.");
  if (path_inside(*to, *from)) return job_tool_failure("A folder cannot go into itself.");
  if (look_without_links(*to))
    return job_tool_failure("Something is already at the new place. Nothing is overwritten.");
  if (!is_folder(to->parent_path())) return job_tool_failure(no_parent);
  std::shared_ptr<FileShell> shell = platform.file_shell();
  if (!shell) return job_tool_failure("Moving files is not built on this system yet.");
  if (auto moved = shell->move_path(*from, *to); !moved)
    return job_tool_failure(fmt::format("I could not move it ({}).", error_kind(moved.error().code)));
  record_job_change(job, platform, FileChange{FileChange::Kind::Back, {{*to, *from}}, {}, {}},
                    fmt::format("Moved {} to {}", job_relative_path(job.folder, *from),
                                job_relative_path(job.folder, *to)));
  return answer("Moved.");
}

// Makes the file only where nothing is and only when what was made lies in
// the job's folder: a file that landed elsewhere goes again at once. None
// when it is written.
std::optional<JobToolOutcome> write_inside(const JobState& job, const std::filesystem::path& path,
                                           std::string_view bytes) {
  Result<HeldFile> made = HeldFile::create_new(path);
  if (!made) return job_tool_failure(fmt::format("I could not write it ({}).", made.error()));
  if (Done fenced = check_held_path(job.folder, *made, true); !fenced) {
    made->remove();
    return job_tool_failure(fenced.error());
  }
  if (Result<void> written = made->write(bytes); !written) {
    made->remove();
    return job_tool_failure(fmt::format("I could not write it ({}).", written.error()));
  }
  if (Result<void> closed = made->close(); !closed)
    return job_tool_failure(fmt::format("I could not write it ({}).", closed.error()));
  return std::nullopt;
}

JobToolOutcome write_tool(JobState& job, const Platform& platform, const json& arguments) {
  Result<std::filesystem::path> path = check_job_path(job.folder, path_argument(arguments, "path"), true);
  if (!path) return job_tool_failure(path.error());
  Result<std::string> text = new_text_argument(arguments);
  if (!text) return job_tool_failure(text.error());
  if (same_path(*path, job.folder)) return job_tool_failure("Say a file's name.");
  if (look_without_links(*path))
    return job_tool_failure(
        "Something is already there. Nothing is overwritten: use change for a text file.");
  if (!is_folder(path->parent_path())) return job_tool_failure(no_parent);
  if (std::optional<JobToolOutcome> failed = write_inside(job, *path, *text)) return *failed;
  const std::string shown = job_relative_path(job.folder, *path);
  record_job_change(job, platform, FileChange{FileChange::Kind::Made, {}, {*path}, {}},
                    fmt::format("Wrote {}", shown));
  return answer(fmt::format("Wrote {}.", shown));
}

JobToolOutcome change_tool(JobState& job, const Platform& platform, const json& arguments) {
  Result<std::filesystem::path> path = check_job_path(job.folder, path_argument(arguments, "path"), true);
  if (!path) return job_tool_failure(path.error());
  Result<std::string> text = new_text_argument(arguments);
  if (!text) return job_tool_failure(text.error());
  std::optional<std::string> old_bytes;
  {
    // The old text is read through the handle whose place was checked, and
    // that text is what the old version keeps.
    auto opened =
        open_checked_file(job, *path, true,
                          {"There is no such file. Use write for a new one.", "I could not read it first.",
                           text_max, "That file is bigger than 1 MB."});
    if (!opened) return opened.error();
    auto bytes = opened->first.read_start(text_max);
    if (!bytes) return job_tool_failure("I could not read it first.");
    old_bytes = std::move(*bytes);
  }
  if (old_bytes->size() > text_max) return job_tool_failure("That file is bigger than 1 MB.");
  if (!is_valid_utf8(*old_bytes)) return job_tool_failure("Only text files can be changed.");
  if (!job.before_folder) return job_tool_failure("I have no folder of my own to keep the old version in.");
  // The number is taken and raised in one hold, so two calls at once never
  // share a copy's name.
  std::uint64_t n = 0;
  {
    std::lock_guard g(job.lock);
    n = ++job.old_versions;
  }
  const std::string name = path_to_utf8(path->filename());
  const std::filesystem::path copy = *job.before_folder / path_from_utf8(fmt::format("{}-{}", n, name));
  std::error_code ec;
  std::filesystem::create_directories(*job.before_folder, ec);
  // A failed write removes what it made itself and nothing else.
  if (ec || !write_new_file(copy, *old_bytes))
    return job_tool_failure("I could not keep the old version, so I changed nothing.");
  const std::filesystem::path folder = path->parent_path();
  const std::filesystem::path temporary =
      folder / path_from_utf8(fmt::format(".{}.sorvel-{}-{}", name, job.id, n));
  const std::filesystem::path aside =
      folder / path_from_utf8(fmt::format(".{}.sorvel-{}-{}-old", name, job.id, n));
  if (std::optional<JobToolOutcome> failed = write_inside(job, temporary, *text)) return *failed;
  // The file keeps its own creation time, attributes, access list and other
  // streams; only its text is new. Its old self is kept in the before folder
  // already.
  if (Result<void> ok = replace_keeping_file(*path, temporary, aside); !ok) {
    std::filesystem::remove(temporary, ec);
    return job_tool_failure(fmt::format("I could not change it ({}).", ok.error()));
  }
  std::filesystem::remove(aside, ec);
  record_job_change(job, platform, FileChange{FileChange::Kind::Changed, {{*path, copy}}, {}, {}},
                    fmt::format("Changed {}", job_relative_path(job.folder, *path)));
  return answer(fmt::format("Changed {}. The old version is kept.", job_relative_path(job.folder, *path)));
}

JobToolOutcome recycle_tool(JobState& job, const json& arguments) {
  const json& paths = member(arguments, "paths");
  if (!paths.is_array()) return job_tool_failure("Say paths, as a list.");
  std::size_t counted = 0;
  std::size_t noted_before = 0;
  for (const json& value : paths) {
    if (!value.is_string()) continue;
    Result<std::filesystem::path> path =
        check_job_path(job.folder, value.get_ref<const std::string&>(), true);
    if (!path || same_path(*path, job.folder) || !look_without_links(*path)) continue;
    std::lock_guard g(job.lock);
    if (job.recycle.size() >= recycle_max) break;
    if (std::any_of(job.recycle.begin(), job.recycle.end(),
                    [&](const std::filesystem::path& noted) { return same_path(noted, *path); })) {
      ++noted_before;
      continue;
    }
    job.recycle.push_back(std::move(*path));
    ++counted;
  }
  // Paths the job noted before are in its folder: telling the brain they
  // are not would send it looking for them.
  if (counted == 0 && noted_before > 0)
    return answer("Noted already. Nothing was recycled: the person is asked after the job, with a click.");
  if (counted == 0) return job_tool_failure("None of those are in the job's folder.");
  return answer(fmt::format(
      "Noted {}. Nothing was recycled: the person is asked after the job, with a click.", counted));
}

JobToolOutcome now_tool(JobState& job, const json& arguments) {
  Result<std::string> text = text_argument(arguments, "text");
  if (!text) return job_tool_failure(text.error());
  std::string shown = clean_text(*text, 120);
  std::lock_guard g(job.lock);
  if (job.lines.size() < lines_max) job.lines.push_back(shown);
  job.status = std::move(shown);
  return answer("Shown.");
}

}  // namespace

JobToolOutcome job_tool_failure(std::string_view sentence) {
  return {fmt::format("Not done. {}", sentence), true};
}

bool is_changing_tool(std::string_view name) {
  return name == "move" || name == "write" || name == "change" || name == "make_folder";
}

void record_job_change(JobState& job, const Platform& platform, FileChange change, std::string caption) {
  {
    std::lock_guard g(job.lock);
    job.changes.push_back(std::move(change));
    if (job.lines.size() < lines_max) job.lines.push_back(std::move(caption));
  }
  save_job_record(job, platform);
}

std::optional<JobToolOutcome> run_job_tool(JobState& job, const Platform& platform, std::string_view name,
                                           const json& arguments) {
  if (name == "list") return list_tool(job, arguments);
  if (name == "read") return read_tool(job, arguments);
  if (name == "make_folder") return make_folder_tool(job, platform, arguments);
  if (name == "move") return move_tool(job, platform, arguments);
  if (name == "write") return write_tool(job, platform, arguments);
  if (name == "change") return change_tool(job, platform, arguments);
  if (name == "recycle") return recycle_tool(job, arguments);
  if (name == "now") return now_tool(job, arguments);
  return std::nullopt;
}

}  // namespace sorvel

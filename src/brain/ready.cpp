#include "brain/ready.h"

#include <algorithm>
#include <system_error>

#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/local_model.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/files.h"
#include "system/folder_listing.h"
#include "system/folder_watch.h"
#include "system/search_path.h"

namespace sorvel {

namespace {

using Kind = BrainChoice::Kind;

std::optional<std::string> codex_problem(const Platform& platform) {
  if (!find_codex_exe()) return "Codex is not installed.";
  Result<std::filesystem::path> home = write_codex_config(platform);
  if (!home) return home.error();
  if (!codex_signed_in(*home)) return codex_sign_in_sentence(*home);
  return std::nullopt;
}

std::optional<std::string> key_problem(const Platform& platform, ApiKeyKind kind, const char* sentence) {
  if (api_key(kind, platform)) return std::nullopt;
  return sentence;
}

std::optional<std::string> local_problem(const std::filesystem::path& folder) {
  Result<LocalModelFiles> files = find_local_model_files(folder);
  if (files) return std::nullopt;
  return files.error();
}

// The model folders among the first entries of the models folder. Only real
// folders count: a link could lead anywhere on the disk.
std::vector<std::filesystem::path> model_folders_in(const std::filesystem::path& models) {
  std::vector<std::filesystem::path> found;
  note_names_in(models);
  const std::optional<std::vector<ListedEntry>> entries =
      list_folder_without_links(models, models_folder_entries_looked_at);
  if (!entries) return found;
  for (const ListedEntry& entry : *entries)
    if (entry.kind == EntryLook::Kind::Folder && find_local_model_files_in_folder(entry.path))
      found.push_back(entry.path);
  return found;
}

}  // namespace

BrainFileChecks check_brain_files(const Platform& platform) {
  BrainFileChecks files;
  if (!find_claude_exe()) files.claude_code = "Claude Code is not installed.";
  files.codex = codex_problem(platform);

  // The chosen folder first, then the models folder's own: those were found
  // by their model files, so they have no problem to look for again.
  BrainList& list = files.locals;
  if (std::optional<BrainChoice> chosen = read_brain_choice(platform);
      chosen && chosen->kind == Kind::Local) {
    std::optional<std::string> problem = local_problem(chosen->folder);
    list.push_back({BrainChoice::local(std::move(chosen->folder)), std::move(problem)});
  }
  if (std::optional<std::string> models = read_setting(platform, "models_folder")) {
    for (std::filesystem::path& folder : model_folders_in(path_from_utf8(*models))) {
      BrainChoice choice = BrainChoice::local(std::move(folder));
      const bool listed = std::any_of(list.begin(), list.end(),
                                      [&](const BrainListEntry& entry) { return entry.choice == choice; });
      if (!listed) list.push_back({std::move(choice), std::nullopt});
    }
  }
  return files;
}

BrainList brain_list_from(const Platform& platform, const BrainFileChecks& files) {
  BrainList list;
  list.push_back({Kind::ClaudeCode, files.claude_code});
  list.push_back({Kind::Codex, files.codex});
  list.push_back({Kind::Claude, key_problem(platform, ApiKeyKind::Claude, "Add a Claude API key first.")});
  list.push_back(
      {Kind::GeminiLive, key_problem(platform, ApiKeyKind::Gemini, "Add a Gemini API key first.")});
  if (read_bool_setting(platform, "private").value_or(false)) {
    for (BrainListEntry& cloud : list)
      if (!cloud.problem) cloud.problem = "Private mode is on.";
  }
  list.insert(list.end(), files.locals.begin(), files.locals.end());
  return list;
}

BrainList check_brain_ready(const Platform& platform) {
  return brain_list_from(platform, check_brain_files(platform));
}

bool brain_is_ready(std::span<const BrainListEntry> list, const BrainChoice& choice) {
  return std::ranges::any_of(
      list, [&](const BrainListEntry& entry) { return entry.ready() && entry.choice == choice; });
}

}  // namespace sorvel

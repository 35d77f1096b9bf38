#include "window/views.h"

#include <algorithm>

#include "app_run/records.h"
#include "settings.h"
#include "system/files.h"
#include "system/random.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

using nlohmann::json;

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size())
    text.replace(pos, what.size(), with);
}

bool app_belongs(const std::string& lowered_app, const Skill& skill) {
  return std::find(skill.apps.begin(), skill.apps.end(), lowered_app) != skill.apps.end();
}

}  // namespace

std::string page_theme(const Platform& platform) {
  const auto theme = read_setting(platform, "theme");
  if (theme && (*theme == "dark" || *theme == "light" || *theme == "system")) return *theme;
  return "system";
}

PageReply fill_page_template(std::string_view page, const Platform& platform, std::string_view secret,
                             std::string_view mode) {
  const auto drawn = random_16_bytes();
  const std::string nonce = drawn ? to_hex(*drawn) : std::string();
  std::string text(page);
  replace_all(text, "{{NONCE}}", nonce);
  replace_all(text, "{{SECRET}}", secret);
  replace_all(text, "{{MODE}}", mode);
  replace_all(text, "{{THEME}}", page_theme(platform));
  return PageReply{200, "text/html; charset=utf-8", std::move(text), nonce};
}

json write_recipe_summary(const Routine& routine) {
  return json{{"app", routine.app}, {"request", routine.request}, {"steps", routine.steps.size()}};
}

PageReply page_history_json(PageServer& server) {
  std::vector<HistoryRecord> records = copy_history(*server.history);
  json tasks = json::array();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    json task = history_record_to_json(*it);
    // The undo data names files and their old places; the page needs only
    // whether there is something to undo.
    task["undo"] = nullptr;
    task["canUndo"] = it->undo.has_value() && !it->undone && !it->id.empty();
    tasks.push_back(std::move(task));
  }
  return json_reply(compact_json(json{{"tasks", std::move(tasks)}}));
}

PageReply page_routines_json(PageServer& server) {
  const std::vector<Routine> routines = list_routines(*server.routines);
  json list = json::array();
  for (auto it = routines.rbegin(); it != routines.rend(); ++it) list.push_back(write_recipe_summary(*it));
  return json_reply(compact_json(json{{"routines", std::move(list)}}));
}

PageReply page_skills_json(PageServer& server) {
  std::vector<Routine> routines = list_routines(*server.routines);
  std::reverse(routines.begin(), routines.end());
  std::vector<std::string> lowered;
  lowered.reserve(routines.size());
  for (const Routine& r : routines) lowered.push_back(to_lower(r.app));

  const std::vector<Skill> skills = list_skills(*server.skills);
  json skill_list = json::array();
  for (const Skill& skill : skills) {
    json recipes = json::array();
    for (std::size_t i = 0; i < routines.size(); ++i)
      if (app_belongs(lowered[i], skill)) recipes.push_back(write_recipe_summary(routines[i]));
    skill_list.push_back(json{{"apps", skill.apps},
                              {"design", skill.design},
                              {"guide", skill.guide},
                              {"id", skill.id},
                              {"name", skill.name},
                              {"on", skill.on},
                              {"recipes", std::move(recipes)},
                              {"taste", skill.taste},
                              {"titles", skill.titles}});
  }
  json other = json::array();
  for (std::size_t i = 0; i < routines.size(); ++i)
    if (std::none_of(skills.begin(), skills.end(),
                     [&](const Skill& s) { return app_belongs(lowered[i], s); }))
      other.push_back(write_recipe_summary(routines[i]));

  std::string taste;
  if (server.skills->folder)
    if (auto read = read_whole_file(*server.skills->folder / "taste.md"); read && is_valid_utf8(*read))
      taste = std::move(*read);

  // Skills whose settings do not read are shown with their folders, so the
  // person can mend them rather than lose sight of them.
  json unreadable = json::array();
  for (const UnreadableSkill& skill : list_unreadable_skills(*server.skills))
    unreadable.push_back(json{{"folder", path_to_utf8(skill.folder)}, {"id", skill.id}});

  std::optional<Routine> pending;
  {
    std::lock_guard g(server.routines->pending_lock);
    pending = server.routines->pending;
  }
  return json_reply(
      compact_json(json{{"here", server.skills->folder.has_value()},
                        {"other", std::move(other)},
                        {"skills", std::move(skill_list)},
                        {"taste", std::move(taste)},
                        {"unreadable", std::move(unreadable)},
                        {"waiting", pending ? write_recipe_summary(*pending) : json(nullptr)}}));
}

PageReply page_memory_json(PageServer& server) {
  json facts = list_memory_facts(*server.memory);
  json file = server.memory->path ? json(path_to_utf8(*server.memory->path)) : json(nullptr);
  return json_reply(compact_json(json{{"facts", std::move(facts)}, {"file", std::move(file)}}));
}

}  // namespace sorvel

#include "later/stores.h"

namespace sorvel {

namespace {

std::optional<std::string> text_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::uint64_t number_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

}  // namespace

std::optional<HistoryRecord> read_history_line(const nlohmann::json& line) {
  if (!line.is_object()) return std::nullopt;
  auto request = text_field(line, "request");
  auto answer = text_field(line, "answer");
  if (!request || !answer) return std::nullopt;
  HistoryRecord r;
  r.at = number_field(line, "at");
  r.request = *request;
  r.answer = *answer;
  r.brain = text_field(line, "brain").value_or("");
  r.how = text_field(line, "how").value_or("");
  r.took_ms = number_field(line, "took_ms");
  if (auto it = line.find("steps"); it != line.end() && it->is_array()) {
    for (const auto& s : *it)
      if (s.is_string()) r.steps.push_back(s.get<std::string>());
  }
  r.id = text_field(line, "id").value_or("");
  if (auto it = line.find("undo"); it != line.end() && !it->is_null()) r.undo = FileActionRecord{*it};
  if (auto it = line.find("undone"); it != line.end() && it->is_boolean()) r.undone = it->get<bool>();
  return r;
}

std::optional<Routine> read_saved_steps(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto app = text_field(element, "app");
  auto request = text_field(element, "request");
  auto steps = element.find("steps");
  if (!app || !request || steps == element.end() || !steps->is_array() || steps->empty() ||
      steps->size() > 30)
    return std::nullopt;
  return Routine{*app, *request, *steps};
}

void place_ready_made_skills(SkillStore& skills) {
  std::lock_guard g(skills.lock);
}

}  // namespace sorvel

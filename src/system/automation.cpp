#include "system/automation.h"

#include "system/open_windows.h"
#include "unicode.h"

namespace sorvel {

namespace {

struct KindRow {
  std::int32_t control_type;
  std::string_view kind;
};

constexpr KindRow kKinds[] = {
    {50000, "button"},    {50031, "button"}, {50005, "link"},      {50004, "field"}, {50003, "choice"},
    {50002, "check box"}, {50013, "option"}, {50011, "menu item"}, {50019, "tab"},   {50007, "list item"},
    {50024, "tree item"}, {50029, "cell"},   {50015, "slider"},    {50020, "text"},
};

// A name counts when something other than white space is left of it.
std::optional<std::string> counting_name(PointElement& element) {
  auto name = element.name();
  if (!name || trim(*name).empty()) return std::nullopt;
  return name;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool carries_value(std::string_view kind, const std::string& name) {
  if (kind == "link") return true;
  return kind == "field" && to_lower(name).find("address") != std::string::npos;
}

}  // namespace

std::optional<std::string_view> ui_element_kind(std::int32_t control_type) {
  for (const KindRow& row : kKinds)
    if (row.control_type == control_type) return row.kind;
  return std::nullopt;
}

PointAnswer answer_point_query(PointAutomation* automation, const PointQuery& query) {
  PointAnswer answer;
  if (!automation) return answer;
  if (auto element = automation->element_at(query.x, query.y)) {
    answer.text = counting_name(*element);
    if (!answer.text) {
      if (auto parent = automation->parent_of(*element)) {
        // A parent whose type cannot be read is not trusted to name its child.
        auto type = parent->control_type();
        if (type && *type != kWindowControlType && *type != kPaneControlType)
          answer.text = counting_name(*parent);
      }
    }
  }
  if (auto element = automation->element_at(query.x, query.y)) {
    auto r = element->bounds();
    if (r && r->width > 0 && r->height > 0) answer.rect = *r;
  }
  return answer;
}

std::vector<UiElement> read_window_controls(ControlsAutomation* automation, std::uint64_t window) {
  std::vector<UiElement> out;
  if (!automation) return out;
  auto found = automation->find_controls(window);
  if (!found) return out;
  const std::size_t n = found->count();
  for (std::size_t i = 0; i < n; ++i) {
    if (out.size() >= kMaxWindowControls) break;
    auto control = found->at(i);
    if (!control) continue;
    if (control->offscreen().value_or(false)) continue;
    auto type = control->control_type();
    if (!type) continue;
    auto kind = ui_element_kind(*type);
    if (!kind) continue;
    UiElement e;
    e.kind = std::string(*kind);
    e.name = control->name().value_or(std::string());
    auto rect = control->bounds();
    if (!rect) continue;
    e.rect = *rect;
    if (carries_value(*kind, e.name)) e.value = trimmed_or_none(control->value());
    e.shortcut = trimmed_or_none(control->accelerator());
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<PointAnswer> ask_automation_worker(AutomationWorker& worker, std::int32_t x, std::int32_t y) {
  return worker.ask(PointQuery{x, y}, kPointAnswerLimit);
}

std::optional<std::vector<UiElement>> ask_controls_reader(const std::function<ControlsReader&()>& reader,
                                                          std::string_view window_id) {
  auto handle = parse_window_id(window_id);
  if (!handle || *handle == 0) return std::nullopt;
  return reader().ask(*handle, kControlsAnswerLimit);
}

}  // namespace sorvel

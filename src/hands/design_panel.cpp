#include "hands/design_panel.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "hands/brain_actions.h"
#include "hands/look.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration placement_settle = 250ms;

PanelPoint middle(const ScreenRect& r) {
  return PanelPoint{r.x + r.width / 2, r.y + r.height / 2};
}

// The topmost element the test accepts: smallest top, the earlier on a tie.
template <class Test>
const UiElement* topmost(const std::vector<UiElement>& elements, Test test) {
  const UiElement* best = nullptr;
  for (const UiElement& e : elements)
    if (test(e) && (best == nullptr || e.rect.y < best->rect.y)) best = &e;
  return best;
}

bool is_position_label(const UiElement& e, std::int32_t limit_y) {
  return e.kind == "text" && trim(e.name) == "Position" && middle(e.rect).y < limit_y;
}

HandsResult<PlacementMode> placed(HandsDone done, PlacementMode mode) {
  if (!done) return std::unexpected(done.error());
  return mode;
}

}  // namespace

std::optional<PanelPoint> find_panel_field(const std::vector<UiElement>& elements, std::string_view name) {
  const UiElement* field = topmost(elements, [&](const UiElement& e) {
    return (e.kind == "field" || e.kind == "choice") && trim(e.name) == name;
  });
  if (field == nullptr) return std::nullopt;
  return middle(field->rect);
}

std::optional<std::size_t> first_position_label(const std::vector<UiElement>& elements,
                                                std::int32_t limit_y) {
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (is_position_label(elements[i], limit_y)) return i;
  return std::nullopt;
}

std::size_t nearest_position_label(const std::vector<UiElement>& elements, std::int32_t limit_y,
                                   std::size_t first) {
  std::size_t best = first;
  for (std::size_t i = first + 1; i < elements.size(); ++i)
    if (is_position_label(elements[i], limit_y) &&
        middle(elements[i].rect).y >= middle(elements[best].rect).y)
      best = i;
  return best;
}

std::optional<PanelFields> design_property_names(const std::vector<UiElement>& elements) {
  PanelFields fields;
  const auto width = find_panel_field(elements, "Width");
  if (!width) return std::nullopt;
  fields.width = *width;
  const UiElement* rotation =
      topmost(elements, [](const UiElement& e) { return e.kind == "text" && trim(e.name) == "Rotation"; });
  if (rotation == nullptr) return std::nullopt;
  const PanelPoint r = middle(rotation->rect);
  const UiElement* rotate = topmost(elements, [](const UiElement& e) {
    return e.kind == "button" && e.name.size() >= 6 && e.name.starts_with("Rotate");
  });
  if (rotate == nullptr) return std::nullopt;
  const auto first = first_position_label(elements, r.y);
  if (!first) return std::nullopt;
  const PanelPoint p = middle(elements[nearest_position_label(elements, r.y, *first)].rect);
  if (const UiElement* font = topmost(elements, [](const UiElement& e) {
        return e.kind == "choice" && e.name.size() >= 9 && e.name.starts_with("Font size");
      }))
    fields.font_size = FontSizeField{font->name, middle(font->rect)};
  if (const auto x = find_panel_field(elements, "X-position"))
    fields.x_position = *x;
  else
    // The X field sits in the Width field's column, as far below the Position
    // label as the Rotate button sits from the Rotation label.
    fields.x_position = PanelPoint{fields.width.x, p.y + (rotate->rect.y + rotate->rect.height / 2) - r.y};
  fields.color = find_panel_field(elements, "Color");
  fields.corner_radius = find_panel_field(elements, "Corner radius");
  return fields;
}

std::string number_text(float value) {
  std::string text = fmt::format("{:.2f}", value);
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::int32_t round_pixel(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

ScreenPoint monitor_fraction(PanelPoint pixel, const ScreenRect& monitor) {
  return ScreenPoint{static_cast<float>((static_cast<double>(pixel.x) - monitor.x + 0.5) / monitor.width),
                     static_cast<float>((static_cast<double>(pixel.y) - monitor.y + 0.5) / monitor.height)};
}

Action keys_action(std::string keys) {
  return action::Keys{std::move(keys)};
}

Action click_action_at(PanelPoint pixel, const ScreenRect& monitor, std::string name) {
  return action::Click{monitor_fraction(pixel, monitor), MouseButton::Left, 1, {}, std::move(name)};
}

HandsDone run_design_steps(Hands& hands, std::uint64_t turn, std::uint64_t picture,
                           std::span<const Action> actions) {
  for (const Action& a : actions) {
    if (auto claimed = claim_hands(*hands.control, turn); !claimed) return claimed;
    if (auto done = run_action_checked(hands, turn, a, true, picture, "", true); !done)
      return std::unexpected(done.error());
  }
  return {};
}

HandsDone set_panel_pair(Hands& hands, std::uint64_t turn, const PictureRecord& panel, PanelPoint field,
                         std::string_view name, float first, float second) {
  const Action actions[] = {
      click_action_at(field, panel.monitor.rect, std::string(name)),
      keys_action("ctrl+a"),
      action::Type{number_text(first)},
      keys_action("Tab"),
      keys_action("ctrl+a"),
      action::Type{number_text(second)},
      keys_action("Enter"),
  };
  return run_design_steps(hands, turn, panel.number, actions);
}

HandsDone set_panel_field(Hands& hands, std::uint64_t turn, const PictureRecord& panel, PanelPoint field,
                          std::string_view name, std::string value) {
  const Action actions[] = {
      click_action_at(field, panel.monitor.rect, std::string(name)),
      keys_action("ctrl+a"),
      action::Type{std::move(value)},
      keys_action("Enter"),
  };
  return run_design_steps(hands, turn, panel.number, actions);
}

HandsResult<PlacementMode> set_layer_position(Hands& hands, std::uint64_t turn, const PageValues& page,
                                              const PictureRecord& panel, PanelPoint x_position,
                                              const LayerPlace& place, const PlacementInput& input) {
  const auto type_as = [&](PlacementMode mode) {
    if (mode == PlacementMode::Relative)
      return set_panel_pair(hands, turn, panel, x_position, "X-position", place.x, place.y);
    return set_panel_pair(hands, turn, panel, x_position, "X-position", page.page_x + place.x,
                          page.page_y + place.y);
  };
  if (!input.before) {
    const PlacementMode mode = input.mode == PlacementMode::Unknown ? input.first_guess : input.mode;
    return placed(type_as(mode), input.mode);
  }
  const auto scaled = [&](float v) { return round_pixel(static_cast<double>(v) * page.scale); };
  const ScreenRect expected{
      page.origin.x + scaled(place.x) - panel.monitor.rect.x,
      page.origin.y + scaled(place.y) - panel.monitor.rect.y,
      std::max(scaled(place.x + place.width) - scaled(place.x), 1),
      std::max(scaled(place.y + place.height) - scaled(place.y), 1),
  };
  const auto try_mode = [&](PlacementMode mode) -> HandsResult<AreaChange> {
    if (auto typed = type_as(mode); !typed) return std::unexpected(typed.error());
    if (auto waited = wait_in_turn(*hands.control, turn, placement_settle); !waited)
      return std::unexpected(waited.error());
    auto after = take_picture(*hands.control, turn, MonitorChoice{});
    if (!after) return std::unexpected(after.error());
    return area_changed(*input.before, after->capture, expected);
  };
  const PlacementMode first = input.first_guess;
  const PlacementMode other =
      first == PlacementMode::Relative ? PlacementMode::Absolute : PlacementMode::Relative;
  for (const PlacementMode mode : {first, other}) {
    auto change = try_mode(mode);
    if (!change) return std::unexpected(change.error());
    if (*change == AreaChange::Changed) return mode;
    if (*change == AreaChange::NothingToCompare) return PlacementMode::Unknown;
  }
  // Neither guess showed the layer where it belongs: leave it at the first.
  return placed(type_as(first), PlacementMode::Unknown);
}

AreaChange area_changed(const ScreenCapture& before, const ScreenCapture& after, const ScreenRect& rect) {
  const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, before.height);
  const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, before.width);
  if (top >= bottom || left >= right) return AreaChange::NothingToCompare;
  const auto holds = [](const ScreenCapture& c, std::int64_t x, std::int64_t y) {
    return x < c.width && y < c.height &&
           static_cast<std::size_t>((y * c.width + x + 1) * 4) <= c.pixels.size();
  };
  std::uint64_t compared = 0, different = 0;
  for (std::int64_t y = top; y < bottom; ++y)
    for (std::int64_t x = left; x < right; ++x) {
      if (!holds(before, x, y) || !holds(after, x, y)) continue;
      ++compared;
      const std::uint8_t* a = before.pixels.data() + (y * before.width + x) * 4;
      const std::uint8_t* b = after.pixels.data() + (y * after.width + x) * 4;
      for (int channel = 0; channel < 3; ++channel)
        if (std::abs(int{a[channel]} - int{b[channel]}) > 6) {
          ++different;
          break;
        }
    }
  if (compared == 0) return AreaChange::NothingToCompare;
  return different * 200 > compared ? AreaChange::Changed : AreaChange::Unchanged;
}

}  // namespace sorvel

#pragma once
// The Design panel of the design app: its fields found among the front
// window's UI Automation elements, values typed into them through the hands,
// and a new layer put at its place on the page. Whether the app's X and Y
// count on the canvas or inside the page frame is learned once a page, by
// comparing the screen before and after a placement.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "act/action.h"
#include "hands/turn.h"
#include "system/platform.h"

namespace sorvel {

struct PanelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PanelPoint&) const = default;
};

struct FontSizeField {
  std::string name;  // as the panel gives it, for instance "Font size 12"
  PanelPoint at;
  bool operator==(const FontSizeField&) const = default;
};

struct PanelFields {
  std::optional<FontSizeField> font_size;
  PanelPoint x_position;
  PanelPoint width;
  std::optional<PanelPoint> color;
  std::optional<PanelPoint> corner_radius;
  bool operator==(const PanelFields&) const = default;
};

// How the app's X and Y fields count for the layer just made.
enum class PlacementMode : std::uint8_t { Absolute = 0, Relative = 1, Unknown = 2 };

// What placing a layer needs to know of its page.
struct PageValues {
  float page_x = 0, page_y = 0;  // the page on the canvas
  PanelPoint origin;             // the screen pixel of the page's top-left corner
  float scale = 1;               // screen pixels per page pixel
};

struct LayerPlace {
  float x = 0, y = 0, width = 0, height = 0;
};

struct PlacementInput {
  PlacementMode mode = PlacementMode::Unknown;
  PlacementMode first_guess = PlacementMode::Relative;
  // Taken before the layer was made; only while the mode is not known.
  std::optional<ScreenCapture> before;
};

enum class AreaChange : std::uint8_t { Unchanged = 0, Changed = 1, NothingToCompare = 2 };

// The middle of the topmost field or choice of exactly this name, spaces
// around it aside.
std::optional<PanelPoint> find_panel_field(const std::vector<UiElement>& elements, std::string_view name);
// The index of the first "Position" label above `limit_y`, and then the one of
// all such labels that sits lowest.
std::optional<std::size_t> first_position_label(const std::vector<UiElement>& elements, std::int32_t limit_y);
std::size_t nearest_position_label(const std::vector<UiElement>& elements, std::int32_t limit_y,
                                   std::size_t first);
// None while the panel does not show a selected layer.
std::optional<PanelFields> design_property_names(const std::vector<UiElement>& elements);

// A number as it is typed into a field: at most two decimals, no trailing
// zeros, never "-0".
std::string number_text(float value);
// Halves away from zero, clamped to 32 bits; not-a-number gives 0.
std::int32_t round_pixel(double value);
// A screen pixel as the fractions of the monitor an action's point is.
ScreenPoint monitor_fraction(PanelPoint pixel, const ScreenRect& monitor);
Action keys_action(std::string keys);
Action click_action_at(PanelPoint pixel, const ScreenRect& monitor, std::string name);

// Runs the actions in order on the given picture, the turn checked before
// each; the first that does not succeed ends the list.
[[nodiscard]] HandsDone run_design_steps(Hands& hands, std::uint64_t turn, std::uint64_t picture,
                                         std::span<const Action> actions);

// Clicks the field, then types the first value into it and the second into
// the field after it.
[[nodiscard]] HandsDone set_panel_pair(Hands& hands, std::uint64_t turn, const PictureRecord& panel,
                                       PanelPoint field, std::string_view name, float first, float second);
[[nodiscard]] HandsDone set_panel_field(Hands& hands, std::uint64_t turn, const PictureRecord& panel,
                                        PanelPoint field, std::string_view name, std::string value);
// Types the layer's place and answers the placement mode that now holds.
[[nodiscard]] HandsResult<PlacementMode> set_layer_position(Hands& hands, std::uint64_t turn,
                                                            const PageValues& page,
                                                            const PictureRecord& panel, PanelPoint x_position,
                                                            const LayerPlace& place,
                                                            const PlacementInput& input);

// Whether more than one pixel in 200 of the rectangle (picture pixels)
// differs by more than 6 in some channel.
AreaChange area_changed(const ScreenCapture& before, const ScreenCapture& after, const ScreenRect& rect);

}  // namespace sorvel

#pragma once
// The design tool: a page drawn in the design app in front, part by part, as
// a person would draw it: the page and pictures pasted as SVG, boxes, circles
// and texts made with the app's own tools, their exact values typed into its
// Design panel. The page found on the screen, with its scale, is kept for
// the parts of later calls.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hands/design_panel.h"
#include "hands/page_language.h"
#include "hands/tool_result.h"
#include "hands/turn.h"
#include "live/control.h"

namespace sorvel {

namespace design_text {
inline constexpr std::string_view not_figma = "design only works in Figma, with a design file in front.";
inline constexpr std::string_view no_page = "Begin with a page: \"page 3000 0 1440 900 #F4F6FA\".";
inline constexpr std::string_view moved =
    "The window changed or moved, so the page's place is old. Look, then go on with steps, or begin a new "
    "page.";
inline constexpr std::string_view no_panel =
    "Figma's Design panel does not show the new layer. Is the panel open on the right, and may this file be "
    "edited?";
inline constexpr std::string_view page_not_seen =
    "The new page was pasted but could not be found on the screen. Use another page colour, or go on with "
    "steps.";
}  // namespace design_text

struct DesignPage {
  PictureRecord picture;  // the one the page was found in
  float page_x = 0, page_y = 0, page_width = 0, page_height = 0;
  PanelPoint origin;
  float scale = 1;
  PlacementMode drawn = PlacementMode::Unknown;   // boxes, ovals and texts
  PlacementMode pasted = PlacementMode::Unknown;  // SVG layers and the colour sheet
};

// The page made last; it outlives the turn, so a later request can go on
// drawing on it.
struct DesignKeep {
  std::mutex lock;
  std::optional<DesignPage> page;
};

// The one every turn's hands share unless a caller gives its own.
std::shared_ptr<DesignKeep> shared_design_keep();

std::string design_caption(const DrawingPart& part);
std::string page_svg(const drawing::Page& page);
std::string colour_sheet_svg(const drawing::Colours& colours);

// Stopped (no text) when the turn ends or the person stops it.
[[nodiscard]] HandsResult<ToolResult> run_design(Hands& hands, std::uint64_t turn, const std::string& name,
                                                 const std::vector<DrawingPart>& parts);

}  // namespace sorvel

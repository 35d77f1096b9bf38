#include "hands/design.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hands/act.h"
#include "hands/captions.h"
#include "hands/look.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

using namespace std::chrono_literals;

constexpr Duration panel_wait = 2500ms;
constexpr Duration panel_poll = 60ms;
constexpr Duration page_wait = 2500ms;
constexpr Duration page_poll = 250ms;
constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";

bool is_design_app(const PictureRecord& record) {
  if (!record.front) return false;
  if (equals_ascii_nocase(record.front->app, "figma")) return true;
  return to_lower(trim(record.front->title)).ends_with("figma");
}

bool same_place(const PictureRecord& a, const PictureRecord& b) {
  if (!(a.monitor == b.monitor)) return false;
  if (!a.front || !b.front) return a.front.has_value() == b.front.has_value();
  return a.front->id == b.front->id && a.front->rect == b.front->rect;
}

PageValues page_values(const DesignPage& page) {
  return PageValues{page.page_x, page.page_y, page.origin, page.scale};
}

PanelPoint on_screen(const DesignPage& page, float x, float y) {
  return PanelPoint{
      round_pixel(static_cast<double>(page.origin.x) + std::round(static_cast<double>(x) * page.scale)),
      round_pixel(static_cast<double>(page.origin.y) + std::round(static_cast<double>(y) * page.scale))};
}

// The screen pixels a span of the page covers, from its rounded start to its
// rounded end.
std::int32_t scaled_span(const DesignPage& page, float start, float length) {
  const auto scaled = [&](float v) { return round_pixel(static_cast<double>(v) * page.scale); };
  return scaled(start + length) - scaled(start);
}

struct Panel {
  TakenPicture picture;
  PanelFields fields;
};

enum class Needs : std::uint8_t { Fields, Color, ColorAndFont };

HandsResult<Panel> wait_for_panel(Hands& hands, std::uint64_t turn, Needs needs) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  const Instant start = platform.clock_now();
  for (;;) {
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    const auto fields = design_property_names(front_window_things(hands, taken->record).things);
    const bool shown =
        fields && (needs == Needs::Fields || (fields->color && (needs == Needs::Color || fields->font_size)));
    if (shown) return Panel{std::move(*taken), *fields};
    if (platform.clock_now() - start >= panel_wait) return refuse(std::string(design_text::no_panel));
    if (auto waited = wait_in_turn(control, turn, panel_poll); !waited)
      return std::unexpected(waited.error());
  }
}

bool colour_matches(const ScreenCapture& capture, std::int64_t x, std::int64_t y, std::uint32_t colour) {
  const std::uint8_t* p = capture.pixels.data() + (y * capture.width + x) * 4;
  const int rgb[3] = {p[2], p[1], p[0]};
  for (int i = 0; i < 3; ++i) {
    const int want = static_cast<int>(colour >> (16 - 8 * i) & 0xff);
    if (std::abs(rgb[i] - want) > 4) return false;
  }
  return true;
}

// Matching pixels in a row from the one next to (x, y), stopping at the
// first other colour or the picture's edge.
std::int32_t colour_run_length(const ScreenCapture& capture, std::int64_t x, std::int64_t y, int dx, int dy,
                               std::uint32_t colour) {
  std::int32_t count = 0;
  for (;;) {
    x += dx;
    y += dy;
    if (x < 0 || y < 0 || x >= capture.width || y >= capture.height) return count;
    if (!colour_matches(capture, x, y, colour)) return count;
    ++count;
  }
}

bool whole_capture(const ScreenCapture& c) {
  return c.width > 0 && c.height > 0 &&
         c.pixels.size() / 4 / static_cast<std::size_t>(c.width) >= static_cast<std::size_t>(c.height);
}

std::optional<DesignPage> seen_page(const TakenPicture& picture, const drawing::Page& page) {
  const PictureRecord& record = picture.record;
  const ScreenCapture& capture = picture.capture;
  if (!record.front || !whole_capture(capture)) return std::nullopt;
  const std::uint32_t colour = static_cast<std::uint32_t>(std::stoul(page.colour, nullptr, 16));
  const ScreenRect& window = record.front->rect;
  const ScreenRect& monitor = record.monitor.rect;
  const std::int64_t sx = std::int64_t{window.x} - monitor.x + window.width / 2;
  const std::int64_t sy = std::int64_t{window.y} - monitor.y + window.height / 2;
  if (sx < 0 || sy < 0 || sx >= capture.width || sy >= capture.height) return std::nullopt;
  if (!colour_matches(capture, sx, sy, colour)) return std::nullopt;
  const std::int32_t l = colour_run_length(capture, sx, sy, -1, 0, colour);
  const std::int32_t r = colour_run_length(capture, sx, sy, 1, 0, colour);
  const std::int32_t u = colour_run_length(capture, sx, sy, 0, -1, colour);
  const std::int32_t d = colour_run_length(capture, sx, sy, 0, 1, colour);
  const float scale = static_cast<float>(l + r + 1) / page.width;
  const float height_seen = static_cast<float>(u + d + 1) / (page.height * scale);
  if (!(height_seen >= 0.6f && height_seen <= 1.05f) || l + r < 40) return std::nullopt;
  DesignPage found;
  found.picture = record;
  found.page_x = page.left;
  found.page_y = page.top;
  found.page_width = page.width;
  found.page_height = page.height;
  found.origin = PanelPoint{static_cast<std::int32_t>(sx - l + monitor.x),
                            static_cast<std::int32_t>(sy - u + monitor.y)};
  found.scale = scale;
  return found;
}

// While the mode is not known, the screen before the layer is made shows
// later where the typed place put it.
HandsResult<PlacementInput> placement_input(Hands& hands, std::uint64_t turn, PlacementMode mode,
                                            PlacementMode first_guess) {
  PlacementInput input{mode, first_guess, std::nullopt};
  if (mode != PlacementMode::Unknown) return input;
  auto taken = take_picture(*hands.control, turn, MonitorChoice{});
  if (!taken) return std::unexpected(taken.error());
  input.before = std::move(taken->capture);
  return input;
}

HandsResult<DesignPage> make_page(Hands& hands, std::uint64_t turn, std::uint64_t picture,
                                  const drawing::Page& page) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  const Action paste[] = {action::Paste{page_svg(page)}};
  if (auto pasted = run_design_steps(hands, turn, picture, paste); !pasted)
    return std::unexpected(pasted.error());
  auto panel = wait_for_panel(hands, turn, Needs::Fields);
  if (!panel) return std::unexpected(panel.error());
  const PictureRecord& record = panel->picture.record;
  if (auto typed =
          set_panel_pair(hands, turn, record, panel->fields.x_position, "X-position", page.left, page.top);
      !typed)
    return std::unexpected(typed.error());
  const Action zoom[] = {keys_action("shift+2")};
  if (auto zoomed = run_design_steps(hands, turn, record.number, zoom); !zoomed)
    return std::unexpected(zoomed.error());
  // The zoom animates: the page counts as found once two pictures in a row
  // show it at the same place and scale.
  const Instant start = platform.clock_now();
  std::optional<DesignPage> previous;
  for (;;) {
    if (auto waited = wait_in_turn(control, turn, page_poll); !waited) return std::unexpected(waited.error());
    auto taken = take_picture(control, turn, MonitorChoice{});
    if (!taken) return std::unexpected(taken.error());
    auto candidate = seen_page(*taken, page);
    if (candidate && previous && candidate->origin == previous->origin && candidate->scale == previous->scale)
      return *candidate;
    previous = std::move(candidate);
    if (platform.clock_now() - start >= page_wait) return refuse(std::string(design_text::page_not_seen));
  }
}

HandsResult<DesignPage> paste_layer(Hands& hands, std::uint64_t turn, std::uint64_t picture, DesignPage page,
                                    const LayerPlace& place, std::string svg) {
  auto input = placement_input(hands, turn, page.pasted, PlacementMode::Absolute);
  if (!input) return std::unexpected(input.error());
  const Action paste[] = {action::Paste{std::move(svg)}};
  if (auto pasted = run_design_steps(hands, turn, picture, paste); !pasted)
    return std::unexpected(pasted.error());
  auto panel = wait_for_panel(hands, turn, Needs::Fields);
  if (!panel) return std::unexpected(panel.error());
  auto mode = set_layer_position(hands, turn, page_values(page), panel->picture.record,
                                 panel->fields.x_position, place, *input);
  if (!mode) return std::unexpected(mode.error());
  page.pasted = *mode;
  return page;
}

HandsResult<DesignPage> draw_box(Hands& hands, std::uint64_t turn, const PictureRecord& picture,
                                 DesignPage page, const drawing::Box& box) {
  auto input = placement_input(hands, turn, page.drawn, PlacementMode::Relative);
  if (!input) return std::unexpected(input.error());
  // Too small a drag makes no shape; the exact size is typed afterwards.
  const PanelPoint start = on_screen(page, box.left, box.top);
  const PanelPoint end{start.x + std::max(scaled_span(page, box.left, box.width), 8),
                       start.y + std::max(scaled_span(page, box.top, box.height), 8)};
  const ScreenRect& monitor = picture.monitor.rect;
  const Action draw[] = {
      keys_action(box.oval ? "o" : "r"),
      action::Drag{monitor_fraction(start, monitor), monitor_fraction(end, monitor), "canvas"},
  };
  if (auto drawn = run_design_steps(hands, turn, picture.number, draw); !drawn)
    return std::unexpected(drawn.error());
  auto panel = wait_for_panel(hands, turn, Needs::Color);
  if (!panel) return std::unexpected(panel.error());
  const PictureRecord& record = panel->picture.record;
  const PanelFields& fields = panel->fields;
  if (auto typed = set_panel_pair(hands, turn, record, fields.width, "Width", box.width, box.height); !typed)
    return std::unexpected(typed.error());
  if (fields.color)
    if (auto typed = set_panel_field(hands, turn, record, *fields.color, "Color", box.colour); !typed)
      return std::unexpected(typed.error());
  if (!box.oval && box.round > 0 && fields.corner_radius)
    if (auto typed = set_panel_field(hands, turn, record, *fields.corner_radius, "Corner radius",
                                     number_text(box.round));
        !typed)
      return std::unexpected(typed.error());
  auto mode = set_layer_position(hands, turn, page_values(page), record, fields.x_position,
                                 LayerPlace{box.left, box.top, box.width, box.height}, *input);
  if (!mode) return std::unexpected(mode.error());
  page.drawn = *mode;
  return page;
}

HandsResult<DesignPage> draw_text(Hands& hands, std::uint64_t turn, const PictureRecord& picture,
                                  DesignPage page, const drawing::Text& text) {
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < text.words.size(); ++characters) (void)next_code_point(text.words, pos);
  const LayerPlace place{text.left, text.middle - 0.605f * text.size,
                         0.5f * text.size * static_cast<float>(characters), 1.2f * text.size};
  auto input = placement_input(hands, turn, page.drawn, PlacementMode::Relative);
  if (!input) return std::unexpected(input.error());
  const PanelPoint corner = on_screen(page, place.x, place.y);
  const std::int32_t line = std::max(scaled_span(page, place.y, place.height), 1);
  const Action write[] = {
      keys_action("t"),
      click_action_at(PanelPoint{corner.x, corner.y + line / 2}, picture.monitor.rect, "canvas"),
      action::Type{text.words},
      keys_action("Escape"),
  };
  if (auto written = run_design_steps(hands, turn, picture.number, write); !written)
    return std::unexpected(written.error());
  auto panel = wait_for_panel(hands, turn, Needs::ColorAndFont);
  if (!panel) return std::unexpected(panel.error());
  const PictureRecord& record = panel->picture.record;
  const PanelFields& fields = panel->fields;
  if (text.bold) {
    const Action bold[] = {keys_action("ctrl+b")};
    if (auto done = run_design_steps(hands, turn, record.number, bold); !done)
      return std::unexpected(done.error());
  }
  if (fields.font_size)
    if (auto typed = set_panel_field(hands, turn, record, fields.font_size->at, fields.font_size->name,
                                     number_text(text.size));
        !typed)
      return std::unexpected(typed.error());
  if (fields.color)
    if (auto typed = set_panel_field(hands, turn, record, *fields.color, "Color", text.colour); !typed)
      return std::unexpected(typed.error());
  auto mode = set_layer_position(hands, turn, page_values(page), record, fields.x_position, place, *input);
  if (!mode) return std::unexpected(mode.error());
  page.drawn = *mode;
  return page;
}

HandsResult<DesignPage> design_part(Hands& hands, std::uint64_t turn, const TakenPicture& picture,
                                    const std::optional<DesignPage>& kept, const DrawingPart& part) {
  const PictureRecord& record = picture.record;
  if (!is_design_app(record)) return refuse(std::string(design_text::not_figma));
  if (!std::holds_alternative<drawing::Page>(part)) {
    if (!kept) return refuse(std::string(design_text::no_page));
    if (!same_place(kept->picture, record)) return refuse(std::string(design_text::moved));
  }
  const Action escape[] = {keys_action("Escape"), keys_action("Escape")};
  if (auto left = run_design_steps(hands, turn, record.number, escape); !left)
    return std::unexpected(left.error());
  return std::visit(Overload{
                        [&](const drawing::Page& p) { return make_page(hands, turn, record.number, p); },
                        [&](const drawing::Colours& c) {
                          const float width = 112.0f * static_cast<float>(c.colours.size()) - 16.0f;
                          return paste_layer(hands, turn, record.number, *kept,
                                             LayerPlace{0, -184, width, 124}, colour_sheet_svg(c));
                        },
                        [&](const drawing::Box& b) { return draw_box(hands, turn, record, *kept, b); },
                        [&](const drawing::Text& t) { return draw_text(hands, turn, record, *kept, t); },
                        [&](const drawing::Svg& s) {
                          return paste_layer(hands, turn, record.number, *kept,
                                             LayerPlace{s.left, s.top, s.width, s.height}, s.code);
                        },
                    },
                    part);
}

}  // namespace

std::shared_ptr<DesignKeep> shared_design_keep() {
  static const std::shared_ptr<DesignKeep> keep = std::make_shared<DesignKeep>();
  return keep;
}

std::string design_caption(const DrawingPart& part) {
  return std::visit(
      Overload{
          [](const drawing::Page&) { return std::string("Making the page"); },
          [](const drawing::Colours&) { return std::string("Making the colour sheet"); },
          [](const drawing::Box& b) { return std::string(b.oval ? "Drawing a circle" : "Drawing a box"); },
          [](const drawing::Text& t) { return "Typing " + quoted_name(t.words); },
          [](const drawing::Svg& s) { return "Adding " + svg_step_labels(s.code).value_or("details"); },
      },
      part);
}

std::string page_svg(const drawing::Page& page) {
  const std::string w = number_text(page.width), h = number_text(page.height);
  return fmt::format(
      R"(<svg xmlns="{}" width="{}" height="{}" viewBox="0 0 {} {}"><rect id="Page" width="{}" height="{}" fill="#{}"/></svg>)",
      svg_namespace, w, h, w, h, w, h, page.colour);
}

std::string colour_sheet_svg(const drawing::Colours& colours) {
  const std::size_t n = colours.colours.size();
  const std::size_t width = 112 * n - 16;
  std::string entries;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t x = 112 * i;
    const std::string& colour = colours.colours[i];
    entries += fmt::format(
        R"(<rect x="{}" width="96" height="96" rx="12" fill="#{}"/><text x="{}" y="118" font-family="Inter" font-size="14" fill="#8A8F98">#{}</text>)",
        x, colour, x, colour);
  }
  return fmt::format(
      R"(<svg xmlns="{}" width="{}" height="124" viewBox="0 0 {} 124"><g id="Colours">{}</g></svg>)",
      svg_namespace, width, width, entries);
}

HandsResult<ToolResult> run_design(Hands& hands, std::uint64_t turn, const std::string& name,
                                   const std::vector<DrawingPart>& parts) {
  ControlState& control = *hands.control;
  const Platform& platform = *control.platform();
  DesignKeep& keep = *hands.design;
  const Instant start = platform.clock_now();
  const std::size_t n = parts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const StepCounter counter{true, i + 1, n};
    std::string caption = design_caption(parts[i]);
    if (!name.empty()) caption = name + ": " + caption;
    hands.live_link.show_status(working_caption(counter, caption));
    auto done = [&]() -> HandsResult<DesignPage> {
      if (auto back = back_to_user_window(control, turn); !back) return std::unexpected(back.error());
      auto picture = take_picture(control, turn, MonitorChoice{});
      if (!picture) return std::unexpected(picture.error());
      std::optional<DesignPage> kept;
      {
        std::lock_guard g(keep.lock);
        kept = keep.page;
      }
      return design_part(hands, turn, *picture, kept, parts[i]);
    }();
    if (!done) {
      if (done.error().turn_over()) return turn_over();
      const std::string& sentence = *done.error().sentence;
      hands.live_link.show_status(failed_caption(counter, sentence));
      auto picture = take_picture(control, turn, MonitorChoice{});
      if (!picture) return std::unexpected(picture.error());
      std::string text = i == 0 ? std::string() : fmt::format("Parts 1 to {} done. ", i);
      text += fmt::format(
          "Part {} not done: {} What it began may still be there. The parts after it were not done. ", i + 1,
          sentence);
      std::vector<TakenPicture> pictures;
      pictures.push_back(std::move(*picture));
      ToolResult result = make_picture(hands, text, std::move(pictures));
      result.is_error = true;
      return result;
    }
    std::lock_guard g(keep.lock);
    keep.page = std::move(*done);
  }
  const float seconds = std::chrono::duration<float>(platform.clock_now() - start).count();
  auto last = take_picture(control, turn, MonitorChoice{});
  if (!last) return std::unexpected(last.error());
  hands.last_picture = last->record.number;
  const std::string all = fmt::format("All {} parts done in {:.1f} s", n, seconds);
  hands.live_link.show_status(done_caption(StepCounter{}, all));
  return tool_text_result(all + "; no picture was taken. Send the next ones, or look when all are in.");
}

}  // namespace sorvel

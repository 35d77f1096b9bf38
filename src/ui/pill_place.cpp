#include "ui/pill_place.h"

#include <algorithm>
#include <cmath>

#include "hands/hints.h"
#include "ui/draw.h"

namespace sorvel {

namespace {

bool holds(const ScreenRect& r, std::int64_t x, std::int64_t y) {
  return r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y && y < std::int64_t{r.y} + r.height;
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

ScreenRect orb_box(std::int32_t cx, std::int32_t cy, float s) {
  const std::int32_t two = trunc_i32(2.0 * s), thirty = trunc_i32(30.0 * s);
  return {clamp_i32(std::int64_t{cx} - two), clamp_i32(std::int64_t{cy} - two), thirty, thirty};
}

}  // namespace

ScreenRect pointer_target(const PointerPath& path, float s) {
  if (path.box && path.box->rect.width <= 600.0 * s && path.box->rect.height <= 200.0 * s)
    return path.box->rect;
  const PixelPoint p = path.points.empty() ? PixelPoint{} : path.points.front();
  return {clamp_i32(std::int64_t{p.x} - trunc_i32(40.0 * s)),
          clamp_i32(std::int64_t{p.y} - trunc_i32(20.0 * s)), trunc_i32(80.0 * s), trunc_i32(40.0 * s)};
}

PillPlacement place_pill(const ScreenRect& target, std::int32_t width, const std::vector<ScreenRect>& avoid,
                         const ScreenRect& area, float s, bool above_first) {
  const std::int64_t w = width, h = round_i32(34.0 * s), g = round_i32(10.0 * s), e = round_i32(24.0 * s);
  const std::int64_t tx = target.x, ty = target.y, tw = target.width, th = target.height;
  const std::int64_t R = tx + tw, B = ty + th;
  const std::int64_t ax = area.x, ay = area.y, aw = area.width, ah = area.height;
  const auto clamp = [&](std::int64_t v) { return std::max(ax, std::min(v, ax + aw - w)); };
  const std::int64_t above = ty - g - h, below = B + g, middle = ty + (th - h) / 2;
  const std::int64_t near_end = clamp(R - std::min(e, tw)), left_aligned = clamp(tx),
                     right_aligned = clamp(R - w);
  const std::int64_t right_of = R + g, left_of = tx - g - w;
  using P = std::pair<std::int64_t, std::int64_t>;
  const std::vector<P> candidates =
      above_first ? std::vector<P>{{near_end, above}, {left_aligned, above}, {right_of, middle},
                                   {left_of, middle}, {near_end, below},     {right_aligned, below}}
                  : std::vector<P>{{right_of, middle},     {left_of, middle}, {near_end, below},
                                   {right_aligned, below}, {near_end, above}, {left_aligned, above}};
  for (auto [x, y] : candidates) {
    if (x < ax || y < ay || x + w > ax + aw || y + h > ay + ah) continue;
    if (x < R && tx < x + w && y < B && ty < y + h) continue;
    bool clear = true;
    for (const ScreenRect& b : avoid) {
      if (b.y < y + h && b.x < x + w && x < std::int64_t{b.x} + b.width && y < std::int64_t{b.y} + b.height) {
        clear = false;
        break;
      }
    }
    if (clear) return {true, ScreenRect{clamp_i32(x), clamp_i32(y), clamp_i32(w), clamp_i32(h)}};
  }
  return {};
}

std::optional<ScreenRect> pill_area(UiState& ui, const ScreenRect& t) {
  auto monitors = ui.platform->monitors();
  if (!monitors) return std::nullopt;
  const std::int64_t cx = std::int64_t{t.x} + t.width / 2, cy = std::int64_t{t.y} + t.height / 2;
  for (const MonitorInfo& m : *monitors)
    if (holds(m.rect, cx, cy)) return ui.platform->work_area_at(m);
  return std::nullopt;
}

std::vector<ScreenRect> pill_avoid(std::int32_t face_x, std::int32_t face_y, float s, const ScreenRect& t,
                                   bool target_is_orb) {
  std::vector<ScreenRect> avoid;
  const std::int32_t face_w = round_i32(124.0 * s);
  avoid.push_back({face_x, face_y, face_w, round_i32(120.0 * s)});
  const std::int32_t row_w = trunc_i32(370.0 * s);
  avoid.push_back({clamp_i32(std::int64_t{face_x} + (std::int64_t{face_w} - row_w) / 2),
                   clamp_i32(std::int64_t{face_y} + trunc_i32(106.0 * s)), row_w, trunc_i32(44.0 * s)});
  if (!target_is_orb)
    avoid.push_back(
        orb_box(clamp_i32(std::int64_t{t.x} + t.width), clamp_i32(std::int64_t{t.y} + t.height), s));
  return avoid;
}

PillPlacement place_caption_pill(UiState& ui, const PillRequest& request) {
  if (ui.pill_cache && ui.pill_cache->request == request) return ui.pill_cache->placement;
  const float s = ui.scale;
  const double room = request.wide ? 54 : 28;
  const double measured = std::ceil(static_cast<double>(cached_text_width(ui, request.text, 14 * s)));
  const std::int64_t w =
      std::min<std::int64_t>(trunc_i64(measured) + round_i32(room * s) + 2, round_i32(420.0 * s));
  const ScreenRect& t = request.target;
  const std::optional<ScreenRect> area = pill_area(ui, t);
  if (!area) return {};

  const bool target_is_orb =
      !request.wide && ui.orb_active && t == orb_box(ui.orb_centre.first, ui.orb_centre.second, s);
  // A pill for the orb itself sits beside it; any other keeps off the orb's
  // place at the target's far corner and goes above it first.
  const bool above_first = !target_is_orb;
  std::vector<ScreenRect> avoid = pill_avoid(ui.face_x, ui.face_y, s, t, target_is_orb);
  if (request.wide) {
    const std::int32_t W = trunc_i32(20.0 * s);
    ui.live.view()->with([&](const LiveViewFields& f) {
      if (!f.pointer_path) return;
      for (const PixelPoint& p : f.pointer_path->points)
        avoid.push_back({clamp_i32(std::int64_t{p.x} - W), clamp_i32(std::int64_t{p.y} - W), 2 * W, 2 * W});
    });
  }
  const PillPlacement placed = place_pill(t, clamp_i32(w), avoid, *area, s, above_first);
  ui.pill_cache = PillCache{request, placed};
  return placed;
}

std::optional<CaptionPart> question_pill(UiState& ui, const PillQuestion& question,
                                         const std::optional<PointerPath>& path, bool background,
                                         std::uint8_t countdown) {
  if (background || !question.at_pointer) return std::nullopt;
  if (ui.unshown_question && *ui.unshown_question == question.turn) return std::nullopt;
  if (!path || path->points.empty()) return std::nullopt;
  const ScreenRect target = pointer_target(*path, ui.scale);
  std::string text = step_hint(question.text, question.hint);
  const PillPlacement placed = place_caption_pill(ui, PillRequest{text, target, true});
  if (!placed.found) return std::nullopt;
  return CaptionPart{1, question.turn, countdown, std::move(text), placed.rect};
}

}  // namespace sorvel

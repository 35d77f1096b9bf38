#include "ui/layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app_run/ui_state.h"
#include "ui/draw.h"
#include "ui/text.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool holds(const ScreenRect& r, std::int64_t x, std::int64_t y) {
  return r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y && y < std::int64_t{r.y} + r.height;
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

float scale_of(const MonitorInfo& m) {
  return static_cast<float>(m.dpi) / 96.0f;
}

// The face's top left moved into the work area with its 124 × 150 DIP box.
void keep_inside(UiState& ui, std::int64_t x, std::int64_t y) {
  const std::int64_t w = round_i32(124.0 * ui.scale), h = round_i32(150.0 * ui.scale);
  const ScreenRect& a = ui.work;
  ui.face_x =
      clamp_i32(std::max<std::int64_t>(a.x, std::min<std::int64_t>(x, std::int64_t{a.x} + a.width - w)));
  ui.face_y =
      clamp_i32(std::max<std::int64_t>(a.y, std::min<std::int64_t>(y, std::int64_t{a.y} + a.height - h)));
}

}  // namespace

std::optional<MonitorInfo> monitor_for_face(const Platform& platform, std::int32_t x, std::int32_t y) {
  auto monitors = platform.monitors();
  if (!monitors || monitors->empty()) return std::nullopt;
  for (const MonitorInfo& m : *monitors) {
    const double s = m.dpi / 96.0;
    const std::int64_t cx = std::int64_t{x} + round_i32(124 * s) / 2;
    const std::int64_t cy = std::int64_t{y} + round_i32(120 * s) / 2;
    if (holds(m.rect, cx, cy)) return m;
  }
  for (const MonitorInfo& m : *monitors)
    if (holds(m.rect, 0, 0)) return m;
  return monitors->front();
}

void follow_face_monitor(UiState& ui, Duration now) {
  using namespace std::chrono_literals;
  if (ui.monitor_checked_at && now >= *ui.monitor_checked_at && now - *ui.monitor_checked_at < 1500ms) return;
  if (ui.monitor_checked_at && now < *ui.monitor_checked_at) return;
  ui.monitor_checked_at = now;
  const auto m = monitor_for_face(*ui.platform, ui.face_x, ui.face_y);
  if (!m) return;
  ui.scale = scale_of(*m);
  ui.work = ui.platform->work_area_at(*m);
  keep_inside(ui, ui.face_x, ui.face_y);
}

void track_face_pointer(UiState& ui) {
  const auto [px, py] = ui.platform->cursor_position();
  ui.pass_pointer = std::pair{px, py};
  ui.hover_face = holds(
      ScreenRect{ui.face_x, ui.face_y, round_i32(124.0 * ui.scale), round_i32(120.0 * ui.scale)}, px, py);
  ui.hover_bar = false;
  if (ui.painted_bar) {
    const BarLayout& b = ui.painted_bar->layout;
    ui.hover_bar = holds(ScreenRect{b.x, b.y, b.width, b.height}, px, py);
  }
  if (ui.press.kind == 2 || ui.press.part != HitPart::FaceCircle) return;
  const std::int64_t dx = std::int64_t{px} - ui.press.x, dy = std::int64_t{py} - ui.press.y;
  if (dx * dx + dy * dy >= 25) ui.press.dragging = true;
  if (!ui.press.dragging) return;
  const std::int64_t wx = std::int64_t{ui.press.face_x} + dx, wy = std::int64_t{ui.press.face_y} + dy;
  if (auto m = monitor_for_face(*ui.platform, clamp_i32(wx), clamp_i32(wy))) {
    ui.scale = scale_of(*m);
    ui.work = ui.platform->work_area_at(*m);
  }
  keep_inside(ui, wx, wy);
}

HitPart hit_test_face(const UiState& ui, std::int32_t x, std::int32_t y) {
  if (ui.painted_caption.kind == 1 && holds(ui.painted_caption.rect, x, y)) return HitPart::ConfirmButton;
  const std::int32_t close = round_i32(28.0 * ui.scale);
  if (ui.hover_face && holds(ScreenRect{ui.face_x, ui.face_y, close, close}, x, y)) return HitPart::CloseBox;
  if (ui.painted_bar)
    for (const ButtonBox& b : ui.painted_bar->layout.buttons)
      if (holds(ScreenRect{b.x, b.y, b.width, b.height}, x, y)) return b.part;
  const double cx = ui.face_x + 62.0 * ui.scale, cy = ui.face_y + 58.0 * ui.scale;
  if (std::hypot(x - cx, y - cy) <= 54.0 * ui.scale) return HitPart::FaceCircle;
  if (ui.painted_bar) {
    const BarLayout& b = ui.painted_bar->layout;
    if (holds(ScreenRect{b.x, b.y, b.width, b.height}, x, y)) return HitPart::BarBody;
  }
  return HitPart::None;
}

BarLayout window_size_for_mode(const BarRequest& r) {
  const double s = r.scale;
  const auto px = [s](double dip) { return std::int64_t{round_i32(dip * s)}; };
  double cap_dip = 370, room_dip = 66;
  switch (r.mode) {
    case 0:
      room_dip = 36;
      break;
    case 2:
      room_dip = r.with_resume ? 152 : 66;
      break;
    case 4:
      cap_dip = 560;
      room_dip = r.with_resume ? 152 : 66;
      break;
    case 5:
      cap_dip = 640;
      room_dip = 252;
      break;
    default:
      break;
  }
  const std::int64_t cap = std::min<std::int64_t>(px(cap_dip), r.area_width);
  std::int64_t width = cap;
  if (r.mode != 3) {
    const double wanted =
        std::ceil(static_cast<double>(r.text_width)) + static_cast<double>(px(room_dip)) + 2;
    width = std::min<std::int64_t>(std::isnan(wanted) ? 0 : static_cast<std::int64_t>(std::min(wanted, 1e15)),
                                   cap);
  }
  std::int64_t x = (r.mode != 0 && r.keep_right_edge) ? std::int64_t{r.painted_right} - width
                                                      : std::int64_t{r.face_x} + px(62) - width / 2;
  x = std::max<std::int64_t>(r.area_x,
                             std::min<std::int64_t>(x, std::int64_t{r.area_x} + r.area_width - width));
  BarLayout out;
  out.x = clamp_i32(x);
  out.y = clamp_i32(std::int64_t{r.face_y} + px(106));
  out.width = clamp_i32(width);
  out.height = clamp_i32(px(44));
  if (r.mode == 0) return out;
  const std::int64_t right = x + width, b = px(32), top = std::int64_t{out.y} + px(6);
  const auto box = [&](HitPart part, std::int64_t bx, std::int64_t bw) {
    return ButtonBox{part, clamp_i32(bx), clamp_i32(top), clamp_i32(bw), clamp_i32(b)};
  };
  out.buttons.push_back(box(HitPart::StopButton, right - px(6) - b, b));
  if ((r.mode == 2 || r.mode == 4) && r.with_resume)
    out.buttons.push_back(box(HitPart::ResumeButton, right - px(46) - px(78), px(78)));
  if (r.mode == 5) {
    out.buttons.push_back(box(HitPart::ConfirmButton, right - px(46) - px(92), px(92)));
    out.buttons.push_back(box(HitPart::CancelButton, right - px(146) - px(78), px(78)));
  }
  return out;
}

float cached_text_width(UiState& ui, const std::string& text, float size) {
  if (ui.width_cache && ui.width_cache->text == text && ui.width_cache->size == size)
    return ui.width_cache->width;
  float width;
  if (ui.text) {
    width = measure_text(*ui.text, text, size, true);
  } else {
    std::size_t chars = 0;
    for_each_code_point(text, [&](char32_t) { ++chars; });
    width = static_cast<float>(static_cast<double>(chars) * size * 0.55);
  }
  ui.width_cache = TextWidthCache{text, size, width};
  return width;
}

}  // namespace sorvel

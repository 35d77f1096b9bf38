#include "ui/frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

#include "ui/bar.h"
#include "ui/draw.h"
#include "ui/marks.h"

namespace sorvel {

using namespace std::chrono_literals;

namespace {

double seconds_between(Instant from, Instant to) {
  return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}
std::int64_t ms_between(Instant from, Instant to) {
  return to > from ? std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count() : 0;
}

std::int32_t clamp_to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

bool inside(const ScreenRect& r, const PixelPoint& p) {
  return std::int64_t{r.x} <= p.x && p.x < std::int64_t{r.x} + r.width && std::int64_t{r.y} <= p.y &&
         p.y < std::int64_t{r.y} + r.height;
}

ScreenRect face_rect(const UiState& ui) {
  return {ui.face_x, ui.face_y, round_i32(124.0 * ui.scale), round_i32(120.0 * ui.scale)};
}

// The pending confirmation of this question is timed from now on.
void question_shown(UiState& ui, std::uint64_t turn) {
  const Instant at = ui.control->platform()->clock_now();
  ui.control->change([&](ControlChange& c) {
    if (c.fields.question_waits() && c.fields.question_number == turn && !c.fields.question_shown_at)
      c.fields.question_shown_at = at;
  });
}

// Once per question: the first frame that shows it.
void note_question_shown(UiState& ui, std::uint64_t turn, Instant now) {
  if (ui.shown_question && ui.shown_question->first == turn) return;
  ui.shown_question = std::pair{turn, now};
  question_shown(ui, turn);
}

std::optional<Canvas> face_canvas(const UiState& ui, const FaceMotion& motion, Mood mood) {
  const double s = ui.scale;
  std::optional<Canvas> canvas = make_canvas(round_i32(124.0 * s), round_i32(120.0 * s));
  if (canvas)
    draw_character(*canvas, static_cast<float>(62 * s), static_cast<float>(58 * s),
                   static_cast<float>(108 * s), mood, motion, ui.scale);
  return canvas;
}

// The face picture with its close badge on hover, drawn or taken from the
// pictures kept; none when it cannot be drawn.
const Canvas* face_picture(UiState& ui, const FaceMotion& motion, Mood mood) {
  constexpr std::size_t kKept = 16;
  const auto same = [&](const FacePicture& p) {
    return p.motion == motion && p.mood == mood && p.hover == ui.hover_face && p.scale == ui.scale;
  };
  if (auto it = std::find_if(ui.face_pictures.begin(), ui.face_pictures.end(), same);
      it != ui.face_pictures.end()) {
    if (it != ui.face_pictures.begin()) std::rotate(ui.face_pictures.begin(), it, it + 1);
    return &ui.face_pictures.front().picture;
  }
  const double s = ui.scale;
  std::optional<Canvas> canvas = face_canvas(ui, motion, mood);
  if (!canvas) return nullptr;
  if (ui.hover_face) {
    const auto d = [s](double dip) { return static_cast<float>(dip * s); };
    fill_shape(*canvas, circle(d(14), d(14), d(12)), 0xF22E2F32);
    const float w = d(2);
    Path cross;
    cross.move_to(d(10), d(10));
    cross.line_to(d(18), d(18));
    cross.move_to(d(10), d(18));
    cross.line_to(d(18), d(10));
    stroke_shape(*canvas, Shape{std::move(cross), {}}, 0xFFF7F8F2, w);
  }
  ui.face_pictures.push_front(FacePicture{motion, mood, ui.hover_face, ui.scale, std::move(*canvas)});
  if (ui.face_pictures.size() > kKept) ui.face_pictures.pop_back();
  return &ui.face_pictures.front().picture;
}

void paint_face(UiState& ui, const FaceMotion& motion, Mood mood) {
  const PaintedFace now{motion, ui.face_x, ui.face_y, mood, ui.hover_face};
  if (ui.painted_face == now) return;
  if (const Canvas* canvas = face_picture(ui, motion, mood))
    (void)ui.bars->paint_layered(BarWindow::FaceLayer, ui.face_x, ui.face_y, *canvas);
  ui.painted_face = now;
}

BarLayout bar_layout(UiState& ui, const BarPart& bar) {
  float width = cached_text_width(ui, bar.text, 14.0f * ui.scale);
  if (bar.mode == 5)
    width += 26.0f * ui.scale;
  else if (bar.mode == 1 && bar.mood == static_cast<std::uint8_t>(Mood::Thinking))
    width += 28.0f * ui.scale;
  BarRequest request;
  request.mode = bar.mode;
  request.text_width = width;
  request.with_resume = bar.with_resume;
  request.face_x = ui.face_x;
  request.face_y = ui.face_y;
  request.area_x = ui.work.x;
  request.area_width = ui.work.width;
  request.scale = ui.scale;
  request.keep_right_edge = ui.hover_bar && ui.painted_bar && ui.painted_bar->mode != 0;
  request.painted_right = ui.painted_bar ? ui.painted_bar->layout.x + ui.painted_bar->layout.width : 0;
  return window_size_for_mode(request);
}

void paint_bar(UiState& ui, const std::optional<BarPart>& bar, Instant now) {
  if (!bar) {
    if (ui.painted_bar) {
      ui.bars->hide_layered(BarWindow::BarLayer);
      ui.painted_bar.reset();
    }
    return;
  }
  const BarLayout layout = bar_layout(ui, *bar);
  if (ui.painted_bar && ui.painted_bar->bar == *bar && ui.painted_bar->layout == layout) return;
  bool painted = false;
  if (std::optional<Canvas> canvas = draw_command_bar(ui.text ? &*ui.text : nullptr, *bar, layout, ui.scale))
    painted = ui.bars->paint_layered(BarWindow::BarLayer, layout.x, layout.y, *canvas);
  ui.painted_bar = PaintedBar{layout, bar->mode, *bar};
  // A question asked in the bar is on the screen as much as one in a pill.
  if (painted && bar->mode == 5 && bar->question) note_question_shown(ui, *bar->question, now);
}

// The orb inputs that show: the pulse's progress only with the pulse, the
// glow's box only with the glow.
bool same_orb(const OrbPart& a, const OrbPart& b) {
  if (a.trail != b.trail || a.pulse != b.pulse || a.spin != b.spin || a.alpha != b.alpha ||
      a.kind != b.kind || a.x != b.x || a.y != b.y || a.glow != b.glow || a.glow_colour != b.glow_colour)
    return false;
  if (a.pulse && a.pulse_progress != b.pulse_progress) return false;
  if (a.glow && !(a.glow_box == b.glow_box)) return false;
  return true;
}

void paint_orb(UiState& ui, const std::optional<OrbPart>& orb) {
  if (!orb) {
    if (ui.painted_orb) {
      ui.bars->hide_layered(BarWindow::OrbLayer);
      ui.bars->hide_layered(BarWindow::GlowLayer);
      ui.painted_orb.reset();
    }
    return;
  }
  if (ui.painted_orb && same_orb(*ui.painted_orb, *orb)) return;
  if (std::optional<Canvas> canvas = draw_status_orb(*orb, ui.scale)) {
    const std::int64_t half = canvas->width / 2;
    (void)ui.bars->paint_layered(BarWindow::OrbLayer, clamp_to_i32(orb->x - half),
                                 clamp_to_i32(orb->y - half), *canvas);
  }
  if (orb->glow) {
    if (std::optional<Canvas> glow =
            draw_focus_glow(orb->glow_box.width, orb->glow_box.height, ui.scale, orb->glow_colour == 0)) {
      const std::int32_t four = trunc_i32(4.0 * ui.scale);
      (void)ui.bars->paint_layered(BarWindow::GlowLayer, clamp_to_i32(std::int64_t{orb->glow_box.x} - four),
                                   clamp_to_i32(std::int64_t{orb->glow_box.y} - four), *glow);
    }
  } else {
    ui.bars->hide_layered(BarWindow::GlowLayer);
  }
  ui.painted_orb = *orb;
}

void paint_caption(UiState& ui, const CaptionPart& caption, Instant now) {
  if (caption.kind == 2) {
    if (ui.painted_caption.kind != 2) {
      ui.bars->hide_layered(BarWindow::CaptionLayer);
      ui.painted_caption = PaintedCaption{};
    }
    return;
  }
  const PaintedCaption& p = ui.painted_caption;
  const bool question = caption.kind == 1;
  if (p.kind == caption.kind && p.text == caption.text && p.rect == caption.rect &&
      (!question || (p.turn == caption.turn && p.countdown == caption.countdown)))
    return;
  ui.bars->set_click_through(BarWindow::CaptionLayer, !question);
  const std::int32_t eight = round_i32(8.0 * ui.scale);
  std::optional<Canvas> canvas = draw_caption_pill(ui.text ? &*ui.text : nullptr, caption.text, question,
                                                   caption.countdown, caption.rect.width, ui.scale);
  const bool painted =
      canvas &&
      ui.bars->paint_layered(BarWindow::CaptionLayer, clamp_to_i32(std::int64_t{caption.rect.x} - eight),
                             clamp_to_i32(std::int64_t{caption.rect.y} - eight), *canvas);
  if (question) {
    if (!painted) {
      ui.unshown_question = caption.turn;
      ui.bars->hide_layered(BarWindow::CaptionLayer);
      ui.painted_caption = PaintedCaption{};
      return;
    }
    note_question_shown(ui, caption.turn, now);
  }
  ui.painted_caption =
      PaintedCaption{caption.kind, caption.rect, caption.turn, caption.countdown, caption.text};
}

void paint_steps(UiState& ui) {
  std::vector<StepLine> steps = ui.live.view()->with([](const LiveViewFields& f) { return f.steps; });
  if (steps == ui.painted_steps) return;
  if (std::optional<PlacedPicture> picture =
          draw_screen_drawings(ui.text ? &*ui.text : nullptr, steps, ui.scale))
    (void)ui.bars->paint_layered(BarWindow::StepsLayer, picture->x, picture->y, picture->canvas);
  else
    ui.bars->hide_layered(BarWindow::StepsLayer);
  ui.painted_steps = std::move(steps);
}

void publish_own_rects(UiState& ui, Mood mood, Instant now) {
  const ScreenRect face = face_rect(ui);
  std::optional<ScreenRect> bar;
  if (ui.painted_bar) {
    const BarLayout& b = ui.painted_bar->layout;
    bar = ScreenRect{b.x, b.y, b.width, b.height};
  }
  const bool acting = mood == Mood::Thinking || mood == Mood::Working;
  std::vector<PixelPoint> path = ui.live.view()->with([&](LiveViewFields& f) {
    f.own_window_rects.clear();
    if (bar) f.own_window_rects.push_back(*bar);
    f.own_window_rects.push_back(face);
    if (!acting || !f.pointer_path) return std::vector<PixelPoint>{};
    const PointerPath& p = *f.pointer_path;
    if (p.set_at <= now && now - p.set_at >= 700ms) return std::vector<PixelPoint>{};
    return p.points;
  });
  const auto any_in = [&path](const ScreenRect& r) {
    return std::any_of(path.begin(), path.end(), [&r](const PixelPoint& p) { return inside(r, p); });
  };
  ui.bars->set_click_through(BarWindow::FaceLayer, any_in(face));
  ui.bars->set_click_through(BarWindow::BarLayer, bar && any_in(*bar));
}

}  // namespace

IdleLook idle_look(std::int64_t ms) {
  return IdleLook{static_cast<std::int8_t>(round_i32(3 * std::sin(static_cast<double>(ms) / 750))),
                  ms % 4200 < 130};
}

FaceMotion face_motion(UiState& ui, Mood mood, Instant now) {
  if (mood != ui.last_mood) {
    ui.last_mood = mood;
    ui.mood_since = now;
  }
  const double dt = std::min(seconds_between(ui.last_frame_at, now), 0.1);
  ui.last_frame_at = now;

  FaceMotion m;
  if (mood == Mood::Idle || mood == Mood::Listening) {
    const auto seen = std::exchange(ui.pass_pointer, std::nullopt);
    const auto [px, py] = seen ? *seen : ui.platform->cursor_position();
    const std::int64_t w = round_i32(124.0 * ui.scale), h = round_i32(120.0 * ui.scale);
    const std::int64_t d = trunc_i32(120.0 * ui.scale);
    const std::int64_t dx = std::int64_t{px} - ui.face_x - w / 2, dy = std::int64_t{py} - ui.face_y - h / 2;
    if (d > 0) {
      m.eye_x = static_cast<std::int8_t>(std::clamp<std::int64_t>(dx / d, -3, 3));
      m.eye_y = static_cast<std::int8_t>(std::clamp<std::int64_t>(dy / d, -3, 3));
    }
  }
  if (!ui.platform->animations_enabled()) return m;

  const std::int64_t s = ms_between(ui.started_at, now), since_mood = ms_between(ui.mood_since, now);
  double lift = ui.hover_face ? 30 : 0;
  if (s < 450) {
    const double f = static_cast<double>(s) / 450 - 1;
    m.entrance = static_cast<std::int16_t>(trunc_i32(std::min(400 * (1.7 * f * f + 2.7 * f * f * f), 48.0)));
  } else if (mood != Mood::Idle && since_mood < 320) {
    lift += 45 * std::sin(std::numbers::pi * static_cast<double>(since_mood) / 320);
  }
  if (mood != Mood::Stopped) {
    if (mood == Mood::Listening) lift += 10 * std::sin(static_cast<double>(s) / 210) + 0.4 * ui.listen_level;
    m.sway = idle_look(s).sway;
  }
  m.lift = static_cast<std::int16_t>(std::clamp(trunc_i32(std::min(lift, 48.0)), -32768, 48));

  if (mood == Mood::Thinking || mood == Mood::Working) {
    ui.turn_angle = static_cast<float>(std::fmod(ui.turn_angle + 18 * dt, 360.0));
  } else {
    // Back to facing front the short way round.
    double a = ui.turn_angle > 180 ? ui.turn_angle - 360.0 : ui.turn_angle;
    a *= std::exp(-5 * dt);
    if (std::abs(a) < 0.3) {
      ui.turn_angle = 0;
    } else {
      a = std::fmod(a, 360.0);
      ui.turn_angle = static_cast<float>(a < 0 ? a + 360 : a);
    }
  }
  m.turn = static_cast<std::uint16_t>(trunc_i32(std::clamp(ui.turn_angle * 10.0, 0.0, 65535.0)));
  if (mood == Mood::Idle && idle_look(s).blink) m.blink = 1;
  return m;
}

void warm_up_drawing(UiState& ui) {
  for (int mood = 0; mood < mood_count; ++mood) (void)face_canvas(ui, FaceMotion{}, static_cast<Mood>(mood));
  BarPart thinking;
  thinking.mode = 1;
  thinking.mood = static_cast<std::uint8_t>(Mood::Thinking);
  thinking.text = "Thinking";
  (void)draw_command_bar(ui.text ? &*ui.text : nullptr, thinking, bar_layout(ui, thinking), ui.scale);
}

void draw_window(UiState& ui, const BarFrame& frame) {
  const Instant now = ui.platform->clock_now();
  const auto mood = static_cast<Mood>(frame.mood < mood_count ? frame.mood : 0);
  const FaceMotion motion = face_motion(ui, mood, now);
  if (!ui.bars) return;
  paint_face(ui, motion, mood);
  paint_bar(ui, frame.bar, now);
  paint_orb(ui, frame.orb);
  paint_caption(ui, frame.caption, now);
  paint_steps(ui);
  ui.fast_frames = mood == Mood::Working;
  publish_own_rects(ui, mood, now);
}

}  // namespace sorvel

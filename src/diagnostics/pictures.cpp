#include "diagnostics/pictures.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <system_error>

#include "hands/hints.h"
#include "safe_file.h"
#include "system/files.h"
#include "ui/bar.h"
#include "ui/draw.h"
#include "ui/marks.h"
#include "ui/pill_place.h"
#include "ui/text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::int32_t tile_width = 705, tile_height = 345;
constexpr std::int32_t tile_face_x = 259, tile_face_y = 22;
constexpr float tile_scale = 1.5f;

double seconds(Duration t) {
  return std::chrono::duration<double>(t).count();
}

void fill_opaque(Canvas& c, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::size_t i = 0; i + 3 < c.pixels.size(); i += 4) {
    c.pixels[i] = r;
    c.pixels[i + 1] = g;
    c.pixels[i + 2] = b;
    c.pixels[i + 3] = 255;
  }
}

void fill_box(Canvas& c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint8_t v) {
  for (std::int64_t row = std::max<std::int64_t>(y, 0); row < std::min<std::int64_t>(y + h, c.height); ++row)
    for (std::int64_t col = std::max<std::int64_t>(x, 0); col < std::min<std::int64_t>(x + w, c.width);
         ++col) {
      std::uint8_t* p = c.at(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row));
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

// Bold at 14 DIP, as the bar measures, or characters × size × 0.55 without
// fonts.
double pill_text_width(TextSystem* ts, std::string_view text, double size) {
  if (ts) return measure_text(*ts, text, static_cast<float>(size), true);
  return static_cast<double>(code_points(text)) * size * 0.55;
}

std::string hint_for(std::string_view name) {
  return step_hint("Click \"" + std::string(name) + "\"", false);
}

// The bar's text width as the bar window sizes it: bold at 21 pixels, and
// the window's extra room for the question's ring and the thinking dots.
float bar_text_width(TextSystem* ts, const BarPart& bar, bool thinking_kind) {
  auto w = static_cast<float>(pill_text_width(ts, bar.text, 21));
  if (bar.mode == 5) w += 39;
  if (bar.mode == 1 && thinking_kind) w += 42;
  return w;
}

// Draws the bar beside a face at (face_x, face_y) within a width from x 0.
bool lay_bar(Canvas& target, TextSystem* ts, const BarPart& bar, bool thinking_kind, std::int32_t face_x,
             std::int32_t face_y, std::int32_t area_width) {
  BarRequest r;
  r.mode = bar.mode;
  r.text_width = bar_text_width(ts, bar, thinking_kind);
  r.with_resume = bar.with_resume;
  r.face_x = face_x;
  r.face_y = face_y;
  r.area_x = 0;
  r.area_width = area_width;
  r.scale = tile_scale;
  const BarLayout layout = window_size_for_mode(r);
  std::optional<Canvas> picture = draw_command_bar(ts, bar, layout, tile_scale);
  if (!picture) return false;
  lay_over(target, *picture, layout.x, layout.y);
  return true;
}

bool lay_orb(Canvas& target, const OrbPart& orb) {
  if (orb.glow) {
    std::optional<Canvas> glow =
        draw_focus_glow(orb.glow_box.width, orb.glow_box.height, tile_scale, orb.glow_colour == 0);
    if (!glow) return false;
    lay_over(target, *glow, std::int64_t{orb.glow_box.x} - 6, std::int64_t{orb.glow_box.y} - 6);
  }
  std::optional<Canvas> picture = draw_status_orb(orb, tile_scale);
  if (!picture) return false;
  const std::int64_t half = picture->width / 2;
  lay_over(target, *picture, std::int64_t{orb.x} - half, std::int64_t{orb.y} - half);
  return true;
}

std::optional<Canvas> draw_tile(TextSystem* ts, unsigned kind, bool dark) {
  std::optional<Canvas> tile = make_canvas(tile_width, tile_height);
  if (!tile) return std::nullopt;
  if (dark)
    fill_opaque(*tile, 0x0E, 0x0F, 0x12);
  else
    fill_opaque(*tile, 0xFA, 0xFA, 0xFA);
  const SampleState state =
      draw_sample_state(kind, tile_face_x, tile_face_y, tile_scale, std::chrono::milliseconds(520), ts,
                        ScreenRect{0, 0, tile_width, tile_height});
  if (state.bar && !lay_bar(*tile, ts, *state.bar, kind == 3, tile_face_x, tile_face_y, tile_width))
    return std::nullopt;
  std::optional<Canvas> face = make_canvas(186, 180);
  if (!face) return std::nullopt;
  draw_character(*face, 93, 87, 162, state.mood, FaceMotion{}, tile_scale);
  lay_over(*tile, *face, tile_face_x, tile_face_y);
  if (state.orb && !lay_orb(*tile, *state.orb)) return std::nullopt;
  if (state.caption && !draw_caption_sample(*tile, ts, *state.caption)) return std::nullopt;
  return tile;
}

}  // namespace

std::int32_t question_pill_width(TextSystem* ts, std::string_view text, float scale) {
  return std::min(trunc_i32(std::ceil(pill_text_width(ts, text, 14.0 * scale))) + round_i32(54.0 * scale) + 2,
                  round_i32(420.0 * scale));
}

SampleState draw_sample_state(unsigned kind, std::int32_t face_x, std::int32_t face_y, float scale,
                              Duration t, TextSystem* ts, const ScreenRect& area) {
  SampleState s;
  s.mood = static_cast<Mood>(kind % mood_count);
  const double sec = seconds(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
  const auto px = [scale](double dip) { return trunc_i32(dip * scale); };
  // Where the orb rests in the samples: left of the face, a little below
  // its top.
  const std::int32_t spot_x = face_x - px(150), spot_y = face_y + px(20);
  BarPart bar;
  bar.mood = static_cast<std::uint8_t>(s.mood);
  bar.mode = 1;
  OrbPart orb;
  orb.x = spot_x;
  orb.y = spot_y;
  switch (s.mood) {
    case Mood::Idle:
      return s;
    case Mood::Listening:
      bar.text = "Listening";
      break;
    case Mood::Editing:
      bar.mode = 3;
      bar.second_text = std::string(sample_typed_text);
      break;
    case Mood::Thinking:
      bar.text = "Thinking";
      bar.think_phase = static_cast<std::uint16_t>((ms % 1100) * 1000 / 1100);
      orb.kind = 3;
      orb.spin = static_cast<float>(static_cast<double>(ms % 1600) / 1600);
      s.orb = orb;
      break;
    case Mood::Working: {
      bar.text = "Working";
      const auto at = [&](double when) {
        const double phi = 2 * std::numbers::pi * when / 1.6;
        return std::pair<double, double>{spot_x + 40.0 * scale * std::cos(phi),
                                         spot_y + 25.0 * scale * std::sin(phi)};
      };
      const auto [nx, ny] = at(sec);
      orb.kind = 4;
      orb.x = trunc_i32(nx);
      orb.y = trunc_i32(ny);
      for (int i = 9; i >= 0; --i) {
        const auto [x, y] = at(sec - 0.012 * i);
        orb.trail.push_back({trunc_i32(x - nx), trunc_i32(y - ny)});
      }
      s.orb = orb;
      break;
    }
    case Mood::Asking: {
      bar.text = "Shall I do this?";
      // A box standing for the "Send" button, right of the face and just
      // below the bar's row, so that the question pill has the row's width
      // to its left; the pill points at it and the glow rings it.
      const ScreenRect send{face_x + px(174), face_y + px(152), px(90), px(34)};
      orb.kind = 5;
      orb.x = send.x + send.width;
      orb.y = send.y + send.height;
      orb.glow = true;
      orb.glow_box = send;
      orb.glow_colour = 0;
      s.orb = orb;
      SampleCaption c;
      c.text = hint_for("Send");
      c.question = true;
      c.countdown = 40;
      // Placed as the live bar places a question pill, at the width it is
      // drawn; where there is no room it is left out, as there.
      c.width = question_pill_width(ts, c.text, scale);
      const PillPlacement placed =
          place_pill(send, c.width, pill_avoid(face_x, face_y, scale, send, false), area, scale, true);
      if (placed.found) {
        c.x = placed.rect.x;
        c.y = placed.rect.y;
        s.caption = c;
      }
      break;
    }
    case Mood::Paused:
      bar.mode = 2;
      bar.with_resume = true;
      bar.text = "Over to you";
      orb.kind = 6;
      s.orb = orb;
      break;
    case Mood::Error:
      bar.mode = 4;
      bar.with_resume = true;
      bar.text = "The screen changed, so I did not do it.";
      orb.kind = 7;
      s.orb = orb;
      break;
    case Mood::Done:
      bar.text = "Done";
      orb.kind = 8;
      s.orb = orb;
      break;
    case Mood::Stopped:
      bar.mode = 0;
      bar.text = "Stopped";
      break;
  }
  s.bar = bar;
  return s;
}

std::optional<Canvas> draw_face_picture(Mood mood) {
  std::optional<Canvas> c = make_canvas(600, 600);
  if (!c) return std::nullopt;
  draw_character(*c, 300, 300, 450, mood, FaceMotion{}, 5);
  return c;
}

bool draw_caption_sample(Canvas& target, TextSystem* ts, const SampleCaption& caption) {
  std::optional<Canvas> pill =
      draw_caption_pill(ts, caption.text, caption.question, caption.countdown, caption.width, tile_scale);
  if (!pill) return false;
  lay_over(target, *pill, std::int64_t{caption.x} - 12, std::int64_t{caption.y} - 12);
  return true;
}

std::optional<Canvas> draw_states_sheet(TextSystem* ts) {
  std::optional<Canvas> sheet;
  for (unsigned n = 0; n < 10; ++n) {
    for (int column = 0; column < 2; ++column) {
      std::optional<Canvas> tile = draw_tile(ts, n, column == 1);
      if (!tile) return std::nullopt;
      if (!sheet) sheet = make_canvas(2 * tile_width, 10 * tile_height);
      if (!sheet) return std::nullopt;
      lay_over(*sheet, *tile, column * tile_width, std::int64_t{n} * tile_height);
    }
  }
  return sheet;
}

std::optional<Canvas> draw_answer_pictures(TextSystem* ts) {
  std::optional<Canvas> sheet = make_canvas(1100, 860);
  if (!sheet) return std::nullopt;
  fill_opaque(*sheet, 225, 228, 232);
  using S = StepLine::Shape;
  const std::vector<ScreenDrawing> marks = {
      {"", 60, 60, 220, 160, S::Circle},
      {"", 280, 60, 460, 160, S::Box},
      {"", 140, 330, 330, 190, S::Arrow},
      {"Click here to save. \u09AC\u09BE\u0982\u09B2\u09BE \U0001F600", 60, 360, 60, 360, S::Words},
  };
  std::optional<PlacedPicture> drawn = draw_screen_drawings(ts, marks, tile_scale);
  if (!drawn) return std::nullopt;
  lay_over(*sheet, drawn->canvas, drawn->x, drawn->y);

  const struct {
    const char* label;
    std::int32_t d;
    bool amber;
    std::uint8_t orb;
  } buttons[] = {{"Compose", 0, false, 4}, {"Send", 260, true, 5}};
  for (const auto& b : buttons) {
    fill_box(*sheet, 60 + b.d, 560, 150, 48, 255);
    std::optional<PlacedPicture> label =
        draw_screen_drawings(ts, {{b.label, 72 + b.d, 568, 72 + b.d, 568, S::Words}}, 1.0f);
    if (!label) return std::nullopt;
    lay_over(*sheet, label->canvas, label->x, label->y);
    std::optional<Canvas> glow = draw_focus_glow(150, 48, tile_scale, b.amber);
    if (!glow) return std::nullopt;
    lay_over(*sheet, *glow, 54 + b.d, 554);
    OrbPart orb;
    orb.kind = b.orb;
    orb.x = 210 + b.d;
    orb.y = 608;
    if (!lay_orb(*sheet, orb)) return std::nullopt;
  }

  const struct {
    const char* text;
    std::uint8_t mode;
    std::int32_t face_y;
  } bars[] = {{"Typed hello in Notepad", 6, -120},
              {"Drafting the Excalidraw sketch", 1, -30},
              {"The invoice is in your Downloads folder. It is from 3 December.", 6, 60},
              {"Move 3 files to the Recycle Bin?", 5, 150}};
  for (const auto& b : bars) {
    const SampleState thinking =
        draw_sample_state(3, 0, 0, tile_scale, std::chrono::seconds(4), ts, ScreenRect{0, 0, 1100, 860});
    BarPart bar = *thinking.bar;
    bar.text = b.text;
    bar.mode = b.mode;
    if (!lay_bar(*sheet, ts, bar, true, 700, b.face_y, 1100)) return std::nullopt;
  }

  const auto width_of = [&](const std::string& text, std::int32_t extra) {
    return std::min<std::int32_t>(trunc_i32(std::ceil(pill_text_width(ts, text, 21))) + extra, 630);
  };
  std::vector<SampleCaption> pills;
  pills.push_back({"What comes after Design?", false, 0, 620, 520, 0});
  pills.back().width = width_of(pills.back().text, 44);
  const struct {
    const char* name;
    std::int32_t y;
  } hints[] = {
      {"Send (Ctrl-Enter)", 596}, {"Delete all", 672}, {"\u09AC\u09BE\u0982\u09B2\u09BE \U0001F600", 748}};
  for (const auto& h : hints) {
    SampleCaption c{hint_for(h.name), true, 60, 620, h.y, 0};
    c.width = width_of(c.text, 83);
    pills.push_back(c);
  }
  for (const SampleCaption& c : pills)
    if (!draw_caption_sample(*sheet, ts, c)) return std::nullopt;
  return sheet;
}

namespace {

// Every pixel transparent: the system's drawing failed without a word (as
// under Wine with no display), and such a file would only look empty.
bool drew_nothing(const Canvas& c) {
  for (std::size_t i = 3; i < c.pixels.size(); i += 4)
    if (c.pixels[i] != 0) return false;
  return true;
}

}  // namespace

Done write_picture(std::string_view folder, std::string_view name, const std::optional<Canvas>& picture,
                   const PngEncoder& encode, Console& console) {
  if (!picture || drew_nothing(*picture)) return pictures_write_error();
  Result<std::string> png = encode(*picture);
  if (!png) return pictures_write_error();
  const std::filesystem::path path = path_from_utf8(folder) / path_from_utf8(name);
  if (!save_file_safely(path, *png)) return pictures_write_error();
  console.out("Wrote " + path_to_utf8(path) + "\n");
  return done();
}

Done pictures_command(std::string_view folder, TextSystem* ts, const PngEncoder& encode, Console& console) {
  std::optional<Canvas> states = draw_states_sheet(ts);
  if (!states) return pictures_write_error();
  const std::filesystem::path dir = path_from_utf8(folder);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return pictures_write_error();
  if (Done d = write_picture(folder, "sorvel-states.png", states, encode, console); !d) return d;
  if (Done d = write_picture(folder, "sorvel-answer.png", draw_answer_pictures(ts), encode, console); !d)
    return d;
  for (int m = 0; m < mood_count; ++m) {
    const Mood mood = static_cast<Mood>(m);
    const std::string name = "sorvel-" + std::string(mood_name(mood)) + ".png";
    if (Done d = write_picture(folder, name, draw_face_picture(mood), encode, console); !d) return d;
  }
  return done();
}

}  // namespace sorvel

#include "character/art.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "ui/draw.h"

namespace sorvel {

std::string_view mood_name(Mood mood) {
  static constexpr std::array<std::string_view, mood_count> names = {
      "idle", "listening", "editing", "thinking", "working", "asking", "paused", "error", "done", "stopped"};
  const auto i = static_cast<std::size_t>(mood);
  return i < names.size() ? names[i] : "stopped";
}

BodyTint tint_of(Mood mood) {
  switch (mood) {
    case Mood::Asking:
    case Mood::Paused:
      return BodyTint::Amber;
    case Mood::Error:
      return BodyTint::Red;
    case Mood::Done:
      return BodyTint::Green;
    case Mood::Stopped:
      return BodyTint::Grey;
    default:
      return BodyTint::Blue;
  }
}

namespace {

struct Rgb {
  double r, g, b;
};

double clamp01(double t) {
  if (std::isnan(t)) return 0;
  return std::clamp(t, 0.0, 1.0);
}
double ss(double t) {
  const double u = clamp01(t);
  return clamp01(u * u * (3 - 2 * u));
}
double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}
Rgb lerp(const Rgb& a, const Rgb& b, double t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}
double gauss(double X, double Y, double x0, double y0, double rho) {
  return std::exp(-((X - x0) * (X - x0) + (Y - y0) * (Y - y0)) / (rho * rho));
}

struct Circle {
  double x, y, r;
};
constexpr std::array<Circle, 6> lobes = {{{608.9116, 359.7935, 352.795},
                                          {913.1642, 479.9711, 377.479},
                                          {1054.6614, 795.5739, 340.357},
                                          {790.9505, 1056.5704, 339.857},
                                          {442.6943, 958.8365, 345.064},
                                          {351.5876, 605.4636, 346.691}}};

// The seven signed depths of the body at a design point.
std::array<double, 7> body_depths(double X, double Y) {
  std::array<double, 7> c{};
  c[0] = 500 - std::hypot(X - 698, Y - 702);
  for (std::size_t k = 0; k < lobes.size(); ++k)
    c[k + 1] = lobes[k].r - std::hypot(X - lobes[k].x, Y - lobes[k].y);
  return c;
}

double largest(const std::array<double, 7>& c) {
  double m = -INFINITY;
  for (double v : c)
    if (!std::isnan(v)) m = std::max(m, v);
  return m;
}

// Premultiplied bytes of a straight colour at total alpha T.
void store(std::uint8_t* px, Rgb colour, double T) {
  const double t = std::min(1.0, T);
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::trunc(std::clamp(v, 0.0, 255.0))); };
  const std::uint8_t a = byte(t * 255);
  const auto chan = [&](double v) { return std::min(a, byte(std::clamp(v, 0.0, 255.0) * t)); };
  px[0] = chan(colour.r);
  px[1] = chan(colour.g);
  px[2] = chan(colour.b);
  px[3] = a;
}

Rgb body_colour(double X, double Y, double M, double S, BodyTint tint) {
  const double Mp = std::max(M, 0.0);
  const double L = ss((698 - X) / 560) * ss((Y - 202) / 600);
  const double E = ss((Mp - 20) / 32);
  const double G = ss((Mp - 14) / 10);
  const double F = ss((S - 40) / 125);
  const auto w = [](double v) { return std::min(v, 1.0); };
  const double wa = w(gauss(X, Y, 330, 420, 380));
  const double wb = w(0.9 * gauss(X, Y, 760, 220, 340));
  const double wc = w(0.8 * gauss(X, Y, 1010, 450, 330));
  const double wd = w(0.8 * gauss(X, Y, 560, 560, 300));
  const double we = w(0.9 * gauss(X, Y, 420, 960, 300));
  const double wf = w(0.9 * gauss(X, Y, 700, 1190, 400));
  const double wg = w(0.9 * gauss(X, Y, 780, 1040, 210));
  const double wh = w(0.8 * gauss(X, Y, 1200, 1010, 300));
  Rgb P{14 + 82 * wa, 164 + 42 * wa, 255};
  P = lerp(P, {58, 190, 255}, wb);
  P = lerp(P, {6, 180, 255}, wc);
  P = lerp(P, {0, 146, 250}, wd);
  P = lerp(P, {0, 110, 230}, we);
  P = lerp(P, {24, 112, 244}, wf);
  P = lerp(P, {34, 50, 200}, wg);
  P = lerp(P, {76, 180, 255}, wh);
  const Rgb base{140 - 96 * L, 190 - 94 * L, 248 - 48 * L};
  const Rgb C = lerp(base, lerp(Rgb{60, 158, 255}, lerp(Rgb{176, 232, 255}, P, F), E), G);
  if (tint == BodyTint::Blue) return C;
  static constexpr std::array<Rgb, 5> K = {
      {{0, 0, 0}, {0, -79, -223}, {0, -171, -143}, {-209, -47, -125}, {-115, -107, -93}}};
  const double t = clamp01((255 - C.r) / 225);
  const Rgb& k = K[static_cast<std::size_t>(tint)];
  return {255 + t * k.r, 255 + t * k.g, 255 + t * k.b};
}

double design_coordinate(std::uint32_t i, double s) {
  return (i + 0.5) / s - 80;
}

double plate_depth(double X, double Y, double cy) {
  return 308 - std::pow(std::pow(std::abs(X - 700), 2.4) + std::pow(std::abs(Y - cy), 2.4), 1 / 2.4);
}
double ear_depth(double X, double Y, double cy) {
  const double q = std::max(0.0, std::abs(Y - cy) - 64);
  return std::max(55 - std::hypot(X - 304, q), 55 - std::hypot(X - 1096, q));
}

Rgb face_plate_colour(double X, double Y, double D, double x0, double y0, double w, double h) {
  const double u = (X - x0) / w, v = (Y - y0) / h;
  const double g = ss((v + 0.1) / 1.1);
  Rgb c{249 - 33 * g, 249 - 32 * g, 240 - 36 * g};
  const double l = std::exp(-((u + 0.38) * (u + 0.38) + (v + 0.5) * (v + 0.5)) / 0.2025);
  c = lerp(c, {255, 255, 251}, std::min(l, 1.0));
  const double r = 1 - ss(D / (0.3 * w));
  c = lerp(c, {214, 216, 206}, clamp01(0.55 * r));
  c = lerp(c, {180, 214, 236}, clamp01(r * ss((v - 0.1) / 0.8)));
  return c;
}

thread_local std::uint64_t renders = 0;

struct CacheEntry {
  std::uint32_t size_bits;
  BodyTint tint;
  std::shared_ptr<const CharacterArt> art;
};
thread_local std::vector<CacheEntry> art_cache;

}  // namespace

std::uint32_t art_side(float size) {
  const double s = static_cast<double>(size) / 1400;
  return trunc_u32(std::ceil(1560 * s));
}

Canvas render_body_art(float size, BodyTint tint) {
  ++renders;
  const double s = static_cast<double>(size) / 1400;
  const std::uint32_t n = art_side(size);
  Canvas out = *make_canvas(n, n);
  for (std::uint32_t row = 0; row < n; ++row) {
    const double Y = design_coordinate(row, s);
    for (std::uint32_t col = 0; col < n; ++col) {
      const double X = design_coordinate(col, s);
      const auto c = body_depths(X, Y);
      const double M = largest(c);
      const double A = clamp01(M * s + 0.5);
      const double Mshadow = largest(body_depths(X, Y - 38));
      const double H = 0.34 * ss((Mshadow + 80) / 110);
      const double T = A + (1 - A) * H;
      std::uint8_t* px = out.at(col, row);
      // The soft union and the colour only for pixels that show.
      if (!(T > 0)) continue;
      double sum = 0;
      for (double v : c)
        if (!std::isnan(v)) sum += std::exp(v / 55);
      const double S = 55 * std::log(sum);
      Rgb colour = body_colour(X, Y, M, S, tint);
      colour = lerp(Rgb{6, 24, 60}, colour, std::min(1.0, A / T));
      store(px, colour, T);
    }
  }
  return out;
}

Canvas render_plate_art(float size) {
  ++renders;
  const double s = static_cast<double>(size) / 1400;
  const std::uint32_t n = art_side(size);
  Canvas out = *make_canvas(n, n);
  for (std::uint32_t row = 0; row < n; ++row) {
    const double Y = design_coordinate(row, s);
    for (std::uint32_t col = 0; col < n; ++col) {
      const double X = design_coordinate(col, s);
      const double P0 = plate_depth(X, Y, 702);
      const double ear = ear_depth(X, Y, 719);
      const double D = std::max(P0, ear);
      const double A = clamp01(D * s + 0.5);
      const double Ds = std::max(plate_depth(X, Y, 750), ear_depth(X, Y, 767));
      const double H = 0.46 * ss((Ds + 105) / 145);
      const double T = A + (1 - A) * H;
      if (!(T > 0)) continue;
      const Rgb base = P0 >= ear ? face_plate_colour(X, Y, D, 700, 702, 308, 308)
                                 : face_plate_colour(X, Y, D, X < 700 ? 304 : 1096, 719, 55, 119);
      store(out.at(col, row), lerp(Rgb{0, 80, 186}, base, clamp01(A / T)), T);
    }
  }
  return out;
}

namespace {

std::shared_ptr<const CharacterArt> art_for(float size, BodyTint tint) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(size);
  for (const CacheEntry& e : art_cache)
    if (e.size_bits == bits && e.tint == tint) return e.art;
  const std::uint32_t n = art_side(size);
  if (n == 0 || n > max_canvas_width) return nullptr;
  auto art = std::make_shared<CharacterArt>();
  art->body = render_body_art(size, tint);
  art->plate = render_plate_art(size);
  if (art_cache.size() >= 8) art_cache.erase(art_cache.begin());
  art_cache.push_back({bits, tint, art});
  return art;
}

constexpr std::uint32_t eye_colour = 0xFF101A28;
constexpr std::uint32_t highlight_colour = 0xEB96B2D6;

void pill_eye(Canvas& canvas, double cx, double cy, double w, double h, bool highlight) {
  fill_shape(canvas,
             rounded_rect(static_cast<float>(cx - w / 2), static_cast<float>(cy - h / 2),
                          static_cast<float>(w), static_cast<float>(h), static_cast<float>(w / 2)),
             eye_colour);
  if (!highlight) return;
  fill_shape(
      canvas,
      rounded_rect(static_cast<float>(cx - 0.27 * w), static_cast<float>(cy - 0.38 * h),
                   static_cast<float>(0.26 * w), static_cast<float>(0.27 * h), static_cast<float>(0.13 * w)),
      highlight_colour);
}

void stroke_line(Canvas& canvas, std::initializer_list<std::pair<double, double>> points, double width) {
  Path p;
  bool first = true;
  for (auto [x, y] : points) {
    if (first)
      p.move_to(static_cast<float>(x), static_cast<float>(y));
    else
      p.line_to(static_cast<float>(x), static_cast<float>(y));
    first = false;
  }
  stroke_shape(canvas, Shape{std::move(p), {}}, eye_colour, static_cast<float>(width));
}

void draw_eyes(Canvas& canvas, double lx, double rx, double ey, double e, Mood mood, bool blink) {
  struct Eye {
    double w, h, dy;
    bool highlight;
  };
  std::optional<Eye> eye;
  if (blink) {
    eye = Eye{11 * e, 4 * e, 0, false};
  } else {
    switch (mood) {
      case Mood::Idle:
      case Mood::Listening:
      case Mood::Editing:
        eye = Eye{11 * e, 25 * e, 0, true};
        break;
      case Mood::Thinking:
        eye = Eye{11 * e, 20 * e, -6 * e, true};
        break;
      case Mood::Working:
        eye = Eye{11 * e, 18 * e, e, true};
        break;
      case Mood::Asking:
        eye = Eye{15 * e, 21 * e, 0, true};
        break;
      case Mood::Paused:
      case Mood::Stopped:
        eye = Eye{12 * e, 9 * e, 2 * e, false};
        break;
      case Mood::Error:
        stroke_line(canvas, {{lx + 6 * e, ey - 3 * e}, {lx - 6 * e, ey + 4 * e}}, 6 * e);
        stroke_line(canvas, {{rx - 6 * e, ey - 3 * e}, {rx + 6 * e, ey + 4 * e}}, 6 * e);
        return;
      case Mood::Done:
        for (double x : {lx, rx})
          stroke_line(canvas, {{x - 7 * e, ey + 3 * e}, {x, ey - 5 * e}, {x + 7 * e, ey + 3 * e}}, 5 * e);
        return;
    }
  }
  if (!eye) return;
  pill_eye(canvas, lx, ey + eye->dy, eye->w, eye->h, eye->highlight);
  pill_eye(canvas, rx, ey + eye->dy, eye->w, eye->h, eye->highlight);
}

}  // namespace

void draw_character(Canvas& canvas, float centre_x, float centre_y, float size, Mood mood,
                    const FaceMotion& motion, float unit) {
  const std::shared_ptr<const CharacterArt> art = art_for(size, tint_of(mood));
  if (!art) return;
  // The body, the plate and the eyes are painted together.
  HeldDrawing held(canvas);
  const double n = art->body.width;
  const double a = motion.lift / 1000.0;
  const double b = motion.entrance / 1000.0;
  const double u = unit;
  const Transform body =
      then(then(then(translate(-n / 2, -n / 2), scale(1 + b)), rotate_degrees(motion.turn / 10.0)),
           translate(centre_x, centre_y));
  draw_picture(canvas, art->body, body);
  const Transform plate = then(then(translate(-n / 2, -n / 2), scale(1 + a + b)),
                               translate(centre_x + 0.9 * motion.eye_x * u,
                                         centre_y + 0.9 * motion.eye_y * u + 0.5 * motion.sway * u));
  draw_picture(canvas, art->plate, plate);

  const double k = static_cast<double>(size) / 1400 * (1 + a + b);
  const double e = 6.4 * k;
  const double ey = centre_y + 1.5 * motion.eye_y * u + 0.5 * motion.sway * u - 20 * k;
  const double gx = centre_x + 1.5 * motion.eye_x * u;
  draw_eyes(canvas, gx - 90 * k, gx + 90 * k, ey, e, mood, motion.blink == 1);
}

std::uint64_t art_renders_on_this_thread() {
  return renders;
}
std::size_t art_cache_entries_on_this_thread() {
  return art_cache.size();
}

}  // namespace sorvel

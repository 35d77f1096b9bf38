// The rasteriser on Direct2D: operations are drawn into a premultiplied BGRA
// WIC bitmap with a software render target, and their pixels swapped back
// into the RGBA canvas.
#include <d2d1.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "stage_clock.h"
#include "system/canvas.h"
#include "system/windows/com_thread.h"
#include "system/windows/d2d_log.h"

namespace sorvel {

using Microsoft::WRL::ComPtr;

namespace {

thread_local Direct2DLog* direct2d_log = nullptr;
thread_local StageClock* direct2d_clock = nullptr;

// The rasteriser's stages, for a benchmark's clock.
constexpr std::string_view kGathering = "gathering the operations";
constexpr std::string_view kTiles = "placing tiles and the kept layers";
constexpr std::string_view kBuilding = "building geometries";
constexpr std::string_view kDrawing = "Direct2D drawing";
constexpr std::string_view kReading = "reading back";
constexpr std::string_view kLayers = "cutting the layers out";
constexpr std::string_view kLaying = "laying layers over the canvas";

// Starts timing a call into the rasteriser: the time since the last call
// was the caller's.
void entered() {
  if (direct2d_clock) direct2d_clock->skip();
}

// A geometry sink that also writes its calls into `record` when there is one.
struct Sink {
  ID2D1GeometrySink* sink;
  Direct2DShape* record;
  void begin(D2D1_POINT_2F p, bool filled) {
    sink->BeginFigure(p, filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    if (record) record->steps.push_back({Direct2DSinkStep::Kind::Begin, {p}, filled});
  }
  void line(D2D1_POINT_2F p) {
    sink->AddLine(p);
    if (record) record->steps.push_back({Direct2DSinkStep::Kind::Line, {p}});
  }
  void bezier(const D2D1_BEZIER_SEGMENT& b) {
    sink->AddBezier(&b);
    if (record) record->steps.push_back({Direct2DSinkStep::Kind::Bezier, {b.point1, b.point2, b.point3}});
  }
  void end(bool closed) {
    sink->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    if (record) record->steps.push_back({Direct2DSinkStep::Kind::End, {}, closed});
  }
};

void swap_red_blue(std::uint8_t* p, std::size_t bytes) {
  for (std::size_t i = 0; i + 3 < bytes; i += 4) std::swap(p[i], p[i + 2]);
}

// One row of `count` pixels read back from a render target, in the canvas's
// order, every colour byte kept within its alpha whatever the rasteriser's
// rounding gave.
void bgra_row_to_rgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, from += 4, to += 4) {
    const std::uint8_t a = from[3];
    to[0] = std::min(from[2], a);
    to[1] = std::min(from[1], a);
    to[2] = std::min(from[0], a);
    to[3] = a;
  }
}

// The kept things below are lists with the most recently used first: the
// first entry that matches is moved to the front and returned; null when none
// matches.
template <class T, class Matches>
T* bring_to_front(std::vector<T>& list, Matches matches) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!matches(*it)) continue;
    if (it != list.begin()) std::rotate(list.begin(), it, it + 1);
    return &list.front();
  }
  return nullptr;
}

D2D1_MATRIX_3X2_F matrix(const Transform& t) {
  D2D1_MATRIX_3X2_F m;
  m._11 = static_cast<FLOAT>(t.a);
  m._12 = static_cast<FLOAT>(t.b);
  m._21 = static_cast<FLOAT>(t.c);
  m._22 = static_cast<FLOAT>(t.d);
  m._31 = static_cast<FLOAT>(t.e);
  m._32 = static_cast<FLOAT>(t.f);
  return m;
}

D2D1_COLOR_F colour_of(std::uint32_t c) {
  return D2D1_COLOR_F{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                      ((c >> 24) & 0xFF) / 255.0f};
}

// A box in canvas pixels that holds everything an operation paints.
struct Bounds {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
    bottom = std::max(bottom, y);
  }
};

// The shape's box (a path's control points hold its curves), moved by its
// transform, widened by `spread` on every side.
Bounds shape_bounds(const Shape& shape, double spread) {
  Bounds local;
  if (const Path* p = std::get_if<Path>(&shape.geometry)) {
    for (const PathStep& s : p->steps) {
      if (s.kind == PathStep::Kind::Close) continue;
      local.add(s.x1, s.y1);
      if (s.kind == PathStep::Kind::Cubic) local.add(s.x2, s.y2), local.add(s.x3, s.y3);
    }
  } else if (const CircleShape* c = std::get_if<CircleShape>(&shape.geometry)) {
    local.add(c->cx - c->r, c->cy - c->r), local.add(c->cx + c->r, c->cy + c->r);
  } else if (const EllipseShape* e = std::get_if<EllipseShape>(&shape.geometry)) {
    local.add(e->x, e->y), local.add(e->x + e->width, e->y + e->height);
  } else if (const RectShape* r = std::get_if<RectShape>(&shape.geometry)) {
    local.add(r->x, r->y), local.add(r->x + r->width, r->y + r->height);
  }
  Bounds out;
  if (!(local.left <= local.right)) return out;
  for (double x : {local.left, local.right})
    for (double y : {local.top, local.bottom}) {
      double px = x, py = y;
      apply(shape.transform, px, py);
      out.add(px, py);
    }
  if (out.left <= out.right) {
    const double w = std::isfinite(spread) ? std::abs(spread) / 2 : 0;
    out.left -= w, out.top -= w, out.right += w, out.bottom += w;
  }
  return out;
}

// The items of one piece of work, taken by the thread that asks for it and
// by the system's thread pool beside it.
class Helpers {
 public:
  Helpers() : work_(CreateThreadpoolWork(&Helpers::called, this, nullptr)) {}
  ~Helpers() {
    if (!work_) return;
    WaitForThreadpoolWorkCallbacks(work_, TRUE);
    CloseThreadpoolWork(work_);
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  // Runs `item(i)` for every i below `count`, with up to `helpers` of the
  // pool's threads beside this one, and returns when all have run and no
  // pool thread still holds the work.
  void run(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& item) {
    item_ = &item;
    count_ = count;
    next_ = 0;
    const std::size_t called = work_ && count > 1 ? std::min(helpers, count - 1) : 0;
    for (std::size_t i = 0; i < called; ++i) SubmitThreadpoolWork(work_);
    take();
    if (called) WaitForThreadpoolWorkCallbacks(work_, FALSE);
    item_ = nullptr;
  }

 private:
  static void CALLBACK called(PTP_CALLBACK_INSTANCE, void* self, PTP_WORK) {
    static_cast<Helpers*>(self)->take();
  }
  void take() {
    for (std::size_t i; (i = next_.fetch_add(1)) < count_;) (*item_)(i);
  }

  PTP_WORK work_;
  const std::function<void(std::size_t)>* item_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
};

class Direct2DRasteriser final : public Rasteriser {
 public:
  bool start() {
    // Direct2D is loaded when something first draws, not with the program:
    // commands that never draw do not pay for it (under Wine it brings the
    // whole 3D stack along).
    using Create = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
    static HMODULE library = LoadLibraryW(L"d2d1.dll");
    if (!library) return false;
    const auto create =
        reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "D2D1CreateFactory")));
    if (!create) return false;
    D2D1_FACTORY_OPTIONS options{};
    // Several threads build one pass's geometries.
    if (FAILED(create(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), &options,
                      reinterpret_cast<void**>(factory_.GetAddressOf()))))
      return false;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic_))))
      return false;
    D2D1_STROKE_STYLE_PROPERTIES p{};
    p.startCap = p.endCap = p.dashCap = D2D1_CAP_STYLE_ROUND;
    p.lineJoin = D2D1_LINE_JOIN_ROUND;
    p.miterLimit = 4;
    p.dashStyle = D2D1_DASH_STYLE_SOLID;
    return SUCCEEDED(factory_->CreateStrokeStyle(&p, nullptr, 0, &round_));
  }

  // Geometries are made only when an operation is painted, not taken from
  // the cache of painted layers: under Wine, making one with many figures
  // (a round-capped line) costs more than painting it.
  void fill(Canvas& canvas, const Shape& shape, std::uint32_t colour) override {
    entered();
    add(canvas, shape_operation(Operation::Kind::Fill, shape, colour, 0, shape_bounds(shape, 0)));
  }

  void stroke(Canvas& canvas, const Shape& shape, std::uint32_t colour, float width) override {
    entered();
    if (const Path* p = std::get_if<Path>(&shape.geometry); p && is_open_polyline(*p)) {
      if (!(width > 0) || !std::isfinite(width)) return;
      add(canvas, shape_operation(Operation::Kind::Line, shape, colour, width, shape_bounds(shape, width)));
      return;
    }
    // Miter joins of closed outlines reach at most the miter limit (4) times
    // half the width out.
    add(canvas,
        shape_operation(Operation::Kind::Stroke, shape, colour, width, shape_bounds(shape, 4 * width)));
  }

  void draw_canvas(Canvas& canvas, const Canvas& picture, const Transform& t) override {
    if (picture.width == 0 || picture.height == 0) return;
    entered();
    Operation op{};
    op.kind = Operation::Kind::Picture;
    op.picture = source_of(picture);
    op.transform = t;
    for (double cx : {0.0, static_cast<double>(picture.width)})
      for (double cy : {0.0, static_cast<double>(picture.height)}) {
        double x = cx, y = cy;
        apply(t, x, y);
        op.where.add(x, y);
      }
    add(canvas, std::move(op));
  }

  void hold(Canvas& canvas) override {
    entered();
    if (held_ == &canvas) {
      ++held_depth_;
      return;
    }
    if (held_) run(*held_);
    held_ = &canvas;
    held_depth_ = 1;
  }

  void flush(Canvas& canvas) override {
    entered();
    if (held_ == &canvas) run(canvas);
  }

  void release(Canvas& canvas) override {
    entered();
    if (held_ != &canvas || --held_depth_ > 0) return;
    run(canvas);
    held_ = nullptr;
  }

 private:
  struct Target;

  // A picture's bytes as Direct2D takes them. A source never changes, so
  // two operations with the same source draw the same picture.
  struct Source {
    std::vector<std::uint8_t> rgba;  // the picture's own bytes, to know it again
    std::vector<std::uint8_t> bgra;  // premultiplied BGRA
    UINT width = 0, height = 0;
    std::size_t bytes() const { return rgba.size() + bgra.size(); }
  };

  static bool same_bytes(const Source& source, const Canvas& picture) {
    return source.width == picture.width && source.height == picture.height && source.rgba == picture.pixels;
  }

  // The source of a picture drawn lately with the same bytes, or a new one:
  // the face draws the same body and plate every frame, only moved.
  std::shared_ptr<const Source> source_of(const Canvas& picture) {
    if (auto* kept =
            bring_to_front(sources_, [&](const auto& source) { return same_bytes(*source, picture); }))
      return *kept;
    auto made = std::make_shared<Source>();
    made->rgba = picture.pixels;
    made->bgra = picture.pixels;
    swap_red_blue(made->bgra.data(), made->bgra.size());
    made->width = picture.width;
    made->height = picture.height;
    constexpr std::size_t kSources = 8;
    if (sources_.size() >= kSources) sources_.pop_back();
    sources_.insert(sources_.begin(), made);
    return made;
  }

  static bool is_open_polyline(const Path& p) {
    for (const PathStep& s : p.steps)
      if (s.kind == PathStep::Kind::Cubic || s.kind == PathStep::Kind::Close) return false;
    return true;
  }

  ComPtr<ID2D1Geometry> round_outline(const Path& p, const Transform& t, float width, Direct2DShape* record) {
    if (!(width > 0) || !std::isfinite(width)) return nullptr;
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> opened;
    if (FAILED(factory_->CreatePathGeometry(&path)) || FAILED(path->Open(&opened))) return nullptr;
    opened->SetFillMode(D2D1_FILL_MODE_WINDING);
    Sink sink{opened.Get(), record};
    const double h = width / 2.0;
    // Every figure runs the same way round, so the nonzero rule unites them.
    const auto figure = [&](const std::vector<std::pair<double, double>>& pts) {
      double area = 0;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        area += a.first * b.second - b.first * a.second;
      }
      std::vector<std::pair<double, double>> ordered = pts;
      if (area < 0) std::reverse(ordered.begin(), ordered.end());
      sink.begin(D2D1_POINT_2F{static_cast<FLOAT>(ordered[0].first), static_cast<FLOAT>(ordered[0].second)},
                 true);
      for (std::size_t i = 1; i < ordered.size(); ++i)
        sink.line(D2D1_POINT_2F{static_cast<FLOAT>(ordered[i].first), static_cast<FLOAT>(ordered[i].second)});
      sink.end(true);
    };
    const auto disc = [&](double cx, double cy) {
      std::vector<std::pair<double, double>> pts;
      // Enough sides that the polygon stays within a hundredth of a pixel of
      // the circle.
      const int sides = std::clamp(static_cast<int>(std::ceil(3.2 * std::sqrt(h * 100))), 8, 256);
      for (int i = 0; i < sides; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / sides;
        pts.push_back({cx + h * std::cos(a), cy + h * std::sin(a)});
      }
      figure(pts);
    };
    std::vector<std::pair<double, double>> run;
    const auto flush = [&] {
      for (std::size_t i = 0; i < run.size(); ++i) disc(run[i].first, run[i].second);
      for (std::size_t i = 1; i < run.size(); ++i) {
        const auto [x0, y0] = run[i - 1];
        const auto [x1, y1] = run[i];
        const double len = std::hypot(x1 - x0, y1 - y0);
        if (!(len > 0)) continue;
        const double nx = -(y1 - y0) / len * h, ny = (x1 - x0) / len * h;
        figure({{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}});
      }
      run.clear();
    };
    for (const PathStep& s : p.steps) {
      double x = s.x1, y = s.y1;
      apply(t, x, y);
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      if (s.kind == PathStep::Kind::Move) flush();
      run.push_back({x, y});
    }
    flush();
    if (FAILED(opened->Close())) return nullptr;
    return path;
  }

  ComPtr<ID2D1Geometry> geometry(const Shape& shape, Direct2DShape* record) {
    ComPtr<ID2D1Geometry> g;
    if (const Path* p = std::get_if<Path>(&shape.geometry)) {
      ComPtr<ID2D1PathGeometry> path;
      ComPtr<ID2D1GeometrySink> opened;
      if (FAILED(factory_->CreatePathGeometry(&path)) || FAILED(path->Open(&opened))) return nullptr;
      opened->SetFillMode(D2D1_FILL_MODE_WINDING);
      Sink sink{opened.Get(), record};
      bool open = false;
      for (const PathStep& s : p->steps) {
        switch (s.kind) {
          case PathStep::Kind::Move:
            if (open) sink.end(false);
            sink.begin(D2D1_POINT_2F{s.x1, s.y1}, true);
            open = true;
            break;
          case PathStep::Kind::Line:
            if (open) sink.line(D2D1_POINT_2F{s.x1, s.y1});
            break;
          case PathStep::Kind::Cubic:
            if (open) sink.bezier(D2D1_BEZIER_SEGMENT{{s.x1, s.y1}, {s.x2, s.y2}, {s.x3, s.y3}});
            break;
          case PathStep::Kind::Close:
            if (open) sink.end(true);
            open = false;
            break;
        }
      }
      if (open) sink.end(false);
      if (FAILED(opened->Close())) return nullptr;
      g = path;
    } else if (const CircleShape* c = std::get_if<CircleShape>(&shape.geometry)) {
      ComPtr<ID2D1EllipseGeometry> e;
      const D2D1_ELLIPSE el{{c->cx, c->cy}, c->r, c->r};
      if (FAILED(factory_->CreateEllipseGeometry(&el, &e))) return nullptr;
      if (record) record->kind = Direct2DShape::Kind::Ellipse, record->ellipse = el;
      g = e;
    } else if (const EllipseShape* e = std::get_if<EllipseShape>(&shape.geometry)) {
      ComPtr<ID2D1EllipseGeometry> eg;
      const D2D1_ELLIPSE el{{e->x + e->width / 2, e->y + e->height / 2}, e->width / 2, e->height / 2};
      if (FAILED(factory_->CreateEllipseGeometry(&el, &eg))) return nullptr;
      if (record) record->kind = Direct2DShape::Kind::Ellipse, record->ellipse = el;
      g = eg;
    } else if (const RectShape* r = std::get_if<RectShape>(&shape.geometry)) {
      ComPtr<ID2D1RectangleGeometry> rg;
      const D2D1_RECT_F rect{r->x, r->y, r->x + r->width, r->y + r->height};
      if (FAILED(factory_->CreateRectangleGeometry(&rect, &rg))) return nullptr;
      if (record) record->kind = Direct2DShape::Kind::Rectangle, record->rectangle = rect;
      g = rg;
    }
    if (!g) return nullptr;
    // The transform moves the geometry only: stroke widths stay in pixels.
    if (shape.transform != Transform{}) {
      ComPtr<ID2D1TransformedGeometry> t;
      const D2D1_MATRIX_3X2_F m = matrix(shape.transform);
      if (FAILED(factory_->CreateTransformedGeometry(g.Get(), &m, &t))) return nullptr;
      if (record) record->transformed = true, record->transform = m;
      g = t;
    }
    return g;
  }

  // One operation on its way to the canvas: a geometry to fill or stroke,
  // or a picture to draw under a transform. `shape`, `colour` and `width`
  // say what a fill or stroke paints, for the cache of painted layers.
  struct Operation {
    // Line: an open polyline's stroke, painted as the fill of its outline.
    enum class Kind : std::uint8_t { Fill, Stroke, Line, Picture };
    Kind kind = Kind::Fill;
    std::uint32_t colour = 0;
    float width = 0;  // strokes
    std::shared_ptr<const Source> picture;
    Transform transform;  // pictures
    Bounds where;
    std::optional<Shape> shape;  // fills and strokes
  };

  // One operation's part of the canvas (two pixels more on each side of
  // what it can reach, for the soft edges) and what it paints there alone:
  // RGBA, premultiplied, colour within alpha.
  struct Tile {
    const Operation* op;
    std::int64_t x0, y0, x1, y1;
    Canvas layer;
    bool painted = false;
    UINT at_x = 0, at_y = 0;  // its place in the render target
  };

  // A layer painted before, for a shape or picture painted again in the
  // same place: most of a picture repainted every frame is the same panel,
  // outline, arrow or face plate as the frame before.
  struct Painted {
    Operation::Kind kind;
    std::optional<Shape> shape;
    std::shared_ptr<const Source> picture;
    Transform transform;
    std::uint32_t colour;
    float width;
    std::int64_t x0, y0, x1, y1;
    Canvas layer;
  };

  static Operation shape_operation(Operation::Kind kind, const Shape& shape, std::uint32_t colour,
                                   float width, const Bounds& where) {
    Operation op{};
    op.kind = kind;
    op.colour = colour;
    op.width = width;
    op.where = where;
    op.shape = shape;
    return op;
  }

  // A canvas being held gathers its operations; any other is painted at once.
  void add(Canvas& canvas, Operation op) {
    mark_stage(direct2d_clock, kGathering);
    if (held_ != &canvas) {
      run(canvas, std::span<const Operation>(&op, 1));
      return;
    }
    held_ops_.push_back(std::move(op));
    // A long picture is painted in parts, so what waits stays small.
    if (held_ops_.size() >= 64) run(canvas);
  }

  void run(Canvas& canvas) {
    std::vector<Operation> ops = std::move(held_ops_);
    held_ops_.clear();
    run(canvas, ops);
  }

  // Each operation is painted on a clear tile of its own, and the tiles are
  // laid over the canvas source-over one after the other, so a picture looks
  // the same however its operations are grouped. (Wine's WIC render target
  // starts from a clear surface whatever the bitmap held, so the canvas is
  // never handed to it to draw on.) The tiles of many operations share one
  // render target, side by side, and one pass: drawing there, ending the
  // draw and reading the pixels back is what costs, far more than the shapes.
  void run(Canvas& canvas, std::span<const Operation> ops) {
    if (canvas.width == 0 || canvas.height == 0 || ops.empty()) return;
    const std::uint64_t bytes = std::uint64_t{canvas.width} * 4 * canvas.height;
    if (bytes > 0xFFFFFFFFu) return;
    const auto clampi = [](double v, std::uint32_t hi) {
      return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
    };
    // Tiles to paint go in rows as wide as the canvas, each moved by whole
    // multiples of 8 pixels, which Wine's renderer paints exactly alike; a
    // pass holds rows up to a bounded height, or one taller tile.
    constexpr UINT kAlign = 16;
    constexpr UINT kPassHeight = 2048;
    std::vector<Tile> tiles;
    UINT x = 0, y = 0, row = 0;
    const auto finish = [&] {
      mark_stage(direct2d_clock, kTiles);
      if (!tiles.empty()) pass(canvas, tiles, y + row);
      for (Tile& tile : tiles) {
        if (tile.layer.width == 0) continue;
        lay_over(canvas, tile.layer, tile.x0, tile.y0);
        mark_stage(direct2d_clock, kLaying);
        if (tile.painted) remember(std::move(tile));
        mark_stage(direct2d_clock, kTiles);
      }
      tiles.clear();
      x = y = row = 0;
    };
    for (const Operation& op : ops) {
      const Bounds& where = op.where;
      if (!(where.left <= where.right)) continue;
      const std::int64_t x0 = clampi(std::floor(where.left) - 2, canvas.width);
      const std::int64_t y0 = clampi(std::floor(where.top) - 2, canvas.height);
      const std::int64_t x1 = clampi(std::ceil(where.right) + 2, canvas.width);
      const std::int64_t y1 = clampi(std::ceil(where.bottom) + 2, canvas.height);
      if (x1 <= x0 || y1 <= y0) continue;
      Tile tile{&op, x0, y0, x1, y1, {}};
      if (recall(tile)) {
        tiles.push_back(std::move(tile));
        continue;
      }
      const auto w = static_cast<UINT>(x1 - x0), h = static_cast<UINT>(y1 - y0);
      const auto aligned = [](UINT at, std::int64_t to) {
        return at + static_cast<UINT>(((to - at) % kAlign + kAlign) % kAlign);
      };
      const auto at_x = static_cast<UINT>(x0);
      y += row, row = 0;
      UINT at_y = aligned(y, y0);
      if (std::any_of(tiles.begin(), tiles.end(), [](const Tile& t) { return t.painted; }) &&
          at_y + h > kPassHeight) {
        finish();
        at_y = aligned(0, y0);
      }
      tile.painted = true;
      tile.at_x = at_x;
      tile.at_y = at_y;
      tiles.push_back(std::move(tile));
      x = at_x + w;
      row = std::max(row, at_y + h - y);
    }
    finish();
  }

  // Paints the tiles not taken from the cache, in one pass of a render target
  // `height` rows high.
  void pass(Canvas& canvas, std::vector<Tile>& tiles, UINT height) {
    if (height == 0) return;
    const UINT width = canvas.width + 8;
    Target* target = target_for(target_side(width), target_side(height));
    if (!target) return;
    ID2D1RenderTarget* rt = target->rt.Get();
    Direct2DPass* record = nullptr;
    if (direct2d_log) {
      record = &direct2d_log->passes.emplace_back();
      record->width = target->width, record->height = target->height;
      record->read_width = width, record->read_height = height;
    }
    const auto to_tile = [](const Tile& tile) {
      // The operation keeps its own coordinates; only the target moves.
      return translate(static_cast<double>(tile.at_x) - static_cast<double>(tile.x0),
                       static_cast<double>(tile.at_y) - static_cast<double>(tile.y0));
    };
    const auto clip_of = [](const Tile& tile) {
      return D2D1_RECT_F{static_cast<FLOAT>(tile.x0), static_cast<FLOAT>(tile.y0),
                         static_cast<FLOAT>(tile.x1), static_cast<FLOAT>(tile.y1)};
    };
    std::vector<Direct2DDraw*> drawn(tiles.size(), nullptr);
    if (record)
      for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (!tiles[i].painted) continue;
        record->draws.emplace_back();
      }
    for (std::size_t i = 0, k = 0; record && i < tiles.size(); ++i) {
      if (!tiles[i].painted) continue;
      drawn[i] = &record->draws[k++];
      drawn[i]->tile = matrix(to_tile(tiles[i]));
      drawn[i]->clip = clip_of(tiles[i]);
    }
    const std::vector<ComPtr<ID2D1Geometry>> geometries = build_geometries(tiles, drawn);
    rt->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    rt->BeginDraw();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const Tile& tile = tiles[i];
      if (!tile.painted) continue;
      const Transform moved = to_tile(tile);
      rt->SetTransform(matrix(moved));
      const D2D1_RECT_F clip = clip_of(tile);
      rt->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_ALIASED);
      const D2D1_COLOR_F clear{0, 0, 0, 0};
      rt->Clear(&clear);
      draw(*target, *tile.op, moved, geometries[i].Get(), drawn[i]);
      rt->PopAxisAlignedClip();
    }
    rt->SetTransform(matrix(Transform{}));
    const bool ended = SUCCEEDED(rt->EndDraw());
    mark_stage(direct2d_clock, kDrawing);
    if (!ended) {
      targets_.clear();  // a lost target is made anew next time
      return;
    }
    // The read-back's storage is kept: a pass every frame would otherwise
    // take fresh pages each time.
    std::vector<std::uint8_t>& pixels = read_back_;
    pixels.resize(std::size_t{width} * 4 * height);
    const WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    const bool read = SUCCEEDED(
        target->bitmap->CopyPixels(&all, width * 4, static_cast<UINT>(pixels.size()), pixels.data()));
    mark_stage(direct2d_clock, kReading);
    if (!read) return;
    for (Tile& tile : tiles) {
      if (!tile.painted) continue;
      Canvas& layer = tile.layer;
      layer.width = static_cast<std::uint32_t>(tile.x1 - tile.x0);
      layer.height = static_cast<std::uint32_t>(tile.y1 - tile.y0);
      layer.pixels.resize(std::size_t{layer.width} * 4 * layer.height);
      for (std::uint32_t r = 0; r < layer.height; ++r)
        bgra_row_to_rgba(pixels.data() + (std::size_t{tile.at_y + r} * width + tile.at_x) * 4,
                         layer.pixels.data() + std::size_t{r} * layer.width * 4, layer.width);
    }
    mark_stage(direct2d_clock, kLayers);
  }

  static bool same_work(const Painted& p, const Tile& t) {
    const Operation& op = *t.op;
    if (p.kind != op.kind || p.x0 != t.x0 || p.y0 != t.y0 || p.x1 != t.x1 || p.y1 != t.y1) return false;
    if (op.kind == Operation::Kind::Picture) return p.picture == op.picture && p.transform == op.transform;
    return p.colour == op.colour && p.width == op.width && p.shape == op.shape;
  }

  // Takes the tile's layer from the cache when the same shape or picture
  // was painted in the same place before.
  bool recall(Tile& tile) {
    const Painted* kept = bring_to_front(painted_, [&](const Painted& p) { return same_work(p, tile); });
    if (!kept) return false;
    tile.layer = kept->layer;
    return true;
  }

  void remember(Tile&& tile) {
    const Operation& op = *tile.op;
    // A few screens' worth of small layers; the largest are not kept.
    constexpr std::size_t kLayers = 64, kLayerBytes = 4u << 20, kAllBytes = 32u << 20;
    if (tile.layer.pixels.size() > kLayerBytes) return;
    // A picture's layer keeps its source alive too.
    const std::size_t bytes = tile.layer.pixels.size() + (op.picture ? op.picture->bytes() : 0);
    painted_.insert(painted_.begin(),
                    Painted{op.kind, op.shape, op.picture, op.transform, op.colour, op.width, tile.x0,
                            tile.y0, tile.x1, tile.y1, std::move(tile.layer)});
    painted_bytes_ += bytes;
    while (painted_.size() > kLayers || painted_bytes_ > kAllBytes) {
      const Painted& last = painted_.back();
      painted_bytes_ -= last.layer.pixels.size() + (last.picture ? last.picture->bytes() : 0);
      painted_.pop_back();
    }
  }

  // The target's bitmap of the source, made on its first use there: the
  // turning body is drawn every frame from the same bytes.
  static ID2D1Bitmap* bitmap_for(Target& target, const std::shared_ptr<const Source>& source) {
    if (auto* kept = bring_to_front(target.bitmaps, [&](const auto& entry) { return entry.first == source; }))
      return kept->second.Get();
    D2D1_BITMAP_PROPERTIES props{};
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    ComPtr<ID2D1Bitmap> bitmap;
    if (FAILED(target.rt->CreateBitmap(D2D1_SIZE_U{source->width, source->height}, source->bgra.data(),
                                       source->width * 4, &props, &bitmap)))
      return nullptr;
    constexpr std::size_t kBitmaps = 4;
    if (target.bitmaps.size() >= kBitmaps) target.bitmaps.pop_back();
    target.bitmaps.insert(target.bitmaps.begin(), {source, bitmap});
    return bitmap.Get();
  }

  // The geometry an operation fills or strokes, none for a picture.
  ComPtr<ID2D1Geometry> geometry_of(const Operation& op, Direct2DShape* record) {
    if (op.kind == Operation::Kind::Picture || !op.shape) return nullptr;
    // Wine's Direct2D strokes with butt caps and miter joins whatever the
    // stroke style says, so the round caps and joins of open lines are made
    // here: the outline is the union of one quad per segment and one disc
    // per point, filled once with the nonzero rule.
    const Path* line = std::get_if<Path>(&op.shape->geometry);
    return op.kind == Operation::Kind::Line && line
               ? round_outline(*line, op.shape->transform, op.width, record)
               : geometry(*op.shape, record);
  }

  // The geometries of a pass's painted tiles, by tile. Under Wine, closing
  // a geometry sink triangulates the shape, and a round-capped line's
  // outline of a hundred points or more takes a quarter of a millisecond,
  // more than painting it: several are built side by side, on the thread
  // pool beside this thread, before the pass begins.
  std::vector<ComPtr<ID2D1Geometry>> build_geometries(const std::vector<Tile>& tiles,
                                                      const std::vector<Direct2DDraw*>& drawn) {
    std::vector<ComPtr<ID2D1Geometry>> built(tiles.size());
    std::vector<std::size_t> shapes;
    for (std::size_t i = 0; i < tiles.size(); ++i)
      if (tiles[i].painted && tiles[i].op->kind != Operation::Kind::Picture) shapes.push_back(i);
    mark_stage(direct2d_clock, kDrawing);
    const auto build = [&](std::size_t k) {
      const std::size_t i = shapes[k];
      built[i] = geometry_of(*tiles[i].op, drawn[i] ? &drawn[i]->shape : nullptr);
    };
    if (shapes.size() > 1) {
      if (!helpers_) helpers_ = std::make_unique<Helpers>();
      helpers_->run(shapes.size(), 3, build);
    } else if (shapes.size() == 1) {
      build(0);
    }
    mark_stage(direct2d_clock, kBuilding);
    return built;
  }

  void draw(Target& target, const Operation& op, const Transform& to_tile, ID2D1Geometry* g,
            Direct2DDraw* record) {
    ID2D1RenderTarget* rt = target.rt.Get();
    if (op.kind == Operation::Kind::Picture) {
      if (!op.picture) return;
      ID2D1Bitmap* bitmap = bitmap_for(target, op.picture);
      if (!bitmap) return;
      rt->SetTransform(matrix(then(op.transform, to_tile)));
      if (record) {
        record->kind = Direct2DDraw::Kind::Bitmap;
        record->bitmap = std::shared_ptr<const std::vector<std::uint8_t>>(op.picture, &op.picture->bgra);
        record->bitmap_width = op.picture->width, record->bitmap_height = op.picture->height;
        record->bitmap_transform = matrix(then(op.transform, to_tile));
      }
      const D2D1_RECT_F dest{0, 0, static_cast<FLOAT>(op.picture->width),
                             static_cast<FLOAT>(op.picture->height)};
      rt->DrawBitmap(bitmap, &dest, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
      return;
    }
    ID2D1SolidColorBrush* brush = target.brush.Get();
    if (!g) return;
    const D2D1_COLOR_F c = colour_of(op.colour);
    if (record) {
      record->kind =
          op.kind == Operation::Kind::Stroke ? Direct2DDraw::Kind::Stroke : Direct2DDraw::Kind::Fill;
      record->colour = c;
      record->width = op.width;
    }
    brush->SetColor(&c);
    if (op.kind == Operation::Kind::Stroke) {
      rt->DrawGeometry(g, brush, op.width, round_.Get());
    } else {
      rt->FillGeometry(g, brush, nullptr);
    }
  }

  // Render targets are kept by size, so sizes are rounded up to a few steps
  // per power of two: a picture whose parts move a little from frame to
  // frame keeps its target.
  static UINT target_side(UINT n) {
    if (n <= 64) return 64;
    UINT step = 1;
    while (step * 2 <= n) step *= 2;
    step = std::max<UINT>(step / 4, 16);
    const std::uint64_t up = (std::uint64_t{n} + step - 1) / step * step;
    return up > 16384 ? n : static_cast<UINT>(up);
  }

  // Making a render target is costly (under Wine it makes a device, tens of
  // milliseconds), so the last sizes used keep theirs: a bar or orb
  // repainted every frame reuses one. A working frame's passes come in a
  // dozen sizes as the trail grows and shrinks; with fewer kept, one frame
  // in ten made a target anew.
  struct Target {
    UINT width = 0, height = 0;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> rt;
    ComPtr<ID2D1SolidColorBrush> brush;  // its colour set for each operation
    // The pictures' bitmaps made on this target, most recently used first.
    std::vector<std::pair<std::shared_ptr<const Source>, ComPtr<ID2D1Bitmap>>> bitmaps;
  };
  Target* target_for(UINT width, UINT height) {
    if (Target* kept =
            bring_to_front(targets_, [&](const Target& t) { return t.width == width && t.height == height; }))
      return kept;
    Target t{width, height, nullptr, nullptr, nullptr, {}};
    if (FAILED(wic_->CreateBitmap(width, height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                  &t.bitmap)))
      return nullptr;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    if (FAILED(factory_->CreateWicBitmapRenderTarget(t.bitmap.Get(), &props, &t.rt))) return nullptr;
    const D2D1_COLOR_F black{0, 0, 0, 1};
    if (FAILED(t.rt->CreateSolidColorBrush(&black, nullptr, &t.brush))) return nullptr;
    constexpr std::size_t kTargets = 16;
    if (targets_.size() >= kTargets) targets_.pop_back();
    targets_.insert(targets_.begin(), std::move(t));
    return &targets_.front();
  }

  ComThread com_;
  std::unique_ptr<Helpers> helpers_;
  std::vector<Target> targets_;
  std::vector<std::uint8_t> read_back_;
  Canvas* held_ = nullptr;
  int held_depth_ = 0;
  std::vector<Operation> held_ops_;
  std::vector<Painted> painted_;                        // most recently used first
  std::vector<std::shared_ptr<const Source>> sources_;  // most recently used first
  std::size_t painted_bytes_ = 0;
  ComPtr<ID2D1Factory> factory_;
  ComPtr<IWICImagingFactory> wic_;
  ComPtr<ID2D1StrokeStyle> round_;
};

}  // namespace

void log_direct2d_passes(Direct2DLog* log) {
  direct2d_log = log;
}

void time_direct2d_stages(StageClock* clock) {
  direct2d_clock = clock;
}

std::unique_ptr<Rasteriser> make_system_rasteriser() {
  auto r = std::make_unique<Direct2DRasteriser>();
  if (!r->start()) return nullptr;
  return r;
}

}  // namespace sorvel

// One pass of the UI loop's face and bar step (`update_bar` with its
// drawing) on the real windows: working (the face turning, the orb with its
// trail following a moving pointer, a bar) at scales 1 and 2, and idle with
// the system's animations switched off. Each figure is the median of 500
// passes; the loop's own sleep between passes is not counted. Each working
// figure is split into stages timed inside the same passes: the drawing of
// each window's picture (the rasteriser's work), the text layout, the copy
// of each picture to its window, the frame's reads of the system (the
// pointer, the animation setting, the clicks, the window messages), and the
// rest of the step. Beside it, in the same session, Wine's own floor for
// such a frame: bare calls making only what a working frame cannot avoid
// (one Direct2D pass drawing the turned body into a face-sized target and
// reading it back, one pass of the orb's size drawing a disc that moves, one
// UpdateLayeredWindow of each window showing what its pass drew, and the
// messages the system sends for them). The pictures shown must change their
// outline from frame to frame, as the turning face and the moving trail do:
// Wine shapes a layered window to its visible pixels, and every pixel a new
// outline uncovers comes back as an expose event in the next message pump.
// Only the Windows build measures, through scripts/bench --wine.
#include <fmt/format.h>

#ifdef _WIN32
#include <d2d1.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <vector>

#include "app_run/ui_state.h"
#include "character/art.h"
#include "figures.h"
#include "live/control.h"
#include "system/windows/com_thread.h"
#include "system/windows/windows_platform.h"
#include "ui/bar_state.h"
#include "ui/text.h"
#include "windows/forwarding_platform.h"

namespace {

using namespace sorvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::median;
using bench::ms_since;

// The stages of one frame, in milliseconds.
enum Stage : std::size_t {
  FaceDraw,
  FaceCopy,
  OrbDraw,
  OrbCopy,
  BarDraw,
  BarCopy,
  OtherDraw,
  OtherCopy,
  Text,
  Pointer,
  Setting,
  Clicks,
  Messages,
  kStages
};
constexpr std::array<const char*, kStages> stage_names = {
    "face drawing",           "face copy to its window", "orb drawing",
    "orb copy to its window", "bar drawing",             "bar copy to its window",
    "other windows' drawing", "other windows' copies",   "text layout and glyphs",
    "reading the pointer",    "reading the animation setting", "taking the clicks",
    "the window messages"};
// The stages printed in pairs, a window's drawing beside its copy.
constexpr std::size_t kPaired = Text;

struct Split {
  std::array<double, kStages> ms{};
  // Rasteriser time not yet given to a window: it goes to the window
  // painted next, as every picture is drawn just before its window takes it.
  double drawing = 0;
  std::array<int, kStages> paints{};
};

// The system with the reads a frame makes of it timed: the pointer, the
// animation setting, the clicks.
class TimedPlatform final : public testing::ForwardingPlatform {
 public:
  TimedPlatform(PlatformPtr real, Split*& split) : ForwardingPlatform(std::move(real)), split_(split) {}
  std::pair<std::int32_t, std::int32_t> cursor_position() const override {
    return timed(Pointer, [&] { return ForwardingPlatform::cursor_position(); });
  }
  bool animations_enabled() const override {
    return timed(Setting, [&] { return ForwardingPlatform::animations_enabled(); });
  }
  std::vector<PrimaryClick> take_primary_clicks() const override {
    return timed(Clicks, [&] { return ForwardingPlatform::take_primary_clicks(); });
  }

 private:
  template <class F>
  std::invoke_result_t<F> timed(Stage stage, F f) const {
    const auto t0 = Clock::now();
    auto value = f();
    if (split_) split_->ms[stage] += ms_since(t0);
    return value;
  }
  Split*& split_;
};

struct Run {
  // Set while a frame is measured.
  Split* split = nullptr;
  PlatformPtr platform = std::make_shared<TimedPlatform>(make_windows_platform(), split);
  LiveLink live{platform, std::make_shared<LiveView>(), std::make_shared<SpeechLink>(), nullptr};
  std::shared_ptr<ControlEventQueue> events = std::make_shared<ControlEventQueue>();
  std::shared_ptr<ControlState> control = std::make_shared<ControlState>(platform, live, events, true);
};


// The system's rasteriser with every call timed.
class TimedRasteriser final : public Rasteriser {
 public:
  TimedRasteriser(std::unique_ptr<Rasteriser> inner, Split& split) : inner_(std::move(inner)), split_(split) {}
  void fill(Canvas& c, const Shape& s, std::uint32_t colour) override {
    timed([&] { inner_->fill(c, s, colour); });
  }
  void stroke(Canvas& c, const Shape& s, std::uint32_t colour, float width) override {
    timed([&] { inner_->stroke(c, s, colour, width); });
  }
  void draw_canvas(Canvas& c, const Canvas& picture, const Transform& t) override {
    timed([&] { inner_->draw_canvas(c, picture, t); });
  }
  void hold(Canvas& c) override {
    timed([&] { inner_->hold(c); });
  }
  void flush(Canvas& c) override {
    timed([&] { inner_->flush(c); });
  }
  void release(Canvas& c) override {
    timed([&] { inner_->release(c); });
  }

 private:
  template <class F>
  void timed(F f) {
    const auto t0 = Clock::now();
    f();
    split_.drawing += ms_since(t0);
  }
  std::unique_ptr<Rasteriser> inner_;
  Split& split_;
};

// The system's font stack with its calls timed.
class TimedFonts final : public FontStack {
 public:
  TimedFonts(std::unique_ptr<FontStack> inner, Split& split) : inner_(std::move(inner)), split_(split) {}
  std::vector<TextLine> layout(const LayoutRequest& request) override {
    const auto t0 = Clock::now();
    auto lines = inner_->layout(request);
    split_.ms[Text] += ms_since(t0);
    return lines;
  }
  GlyphImage render_glyph(std::uint32_t face, std::uint16_t glyph, float size, float dx, float dy) override {
    const auto t0 = Clock::now();
    auto image = inner_->render_glyph(face, glyph, size, dx, dy);
    split_.ms[Text] += ms_since(t0);
    return image;
  }

 private:
  std::unique_ptr<FontStack> inner_;
  Split& split_;
};

// The real windows with each copy timed.
class TimedWindows final : public BarWindows {
 public:
  TimedWindows(std::unique_ptr<BarWindows> inner, Split& split) : inner_(std::move(inner)), split_(split) {}
  bool paint_layered(BarWindow window, std::int32_t x, std::int32_t y, const Canvas& canvas) override {
    const auto [draw, copy] = stages_of(window);
    split_.ms[draw] += std::exchange(split_.drawing, 0.0);
    ++split_.paints[copy];
    const auto t0 = Clock::now();
    const bool painted = inner_->paint_layered(window, x, y, canvas);
    split_.ms[copy] += ms_since(t0);
    return painted;
  }
  void hide_layered(BarWindow window) override { inner_->hide_layered(window); }
  void set_click_through(BarWindow window, bool on) override { inner_->set_click_through(window, on); }
  std::vector<BarEvent> pump_bar_messages() override {
    const auto t0 = Clock::now();
    auto events = inner_->pump_bar_messages();
    split_.ms[Messages] += ms_since(t0);
    return events;
  }
  bool take_bar_focus() override { return inner_->take_bar_focus(); }
  void give_focus_back() override { inner_->give_focus_back(); }

 private:
  static std::pair<Stage, Stage> stages_of(BarWindow window) {
    switch (window) {
      case BarWindow::FaceLayer:
        return {FaceDraw, FaceCopy};
      case BarWindow::OrbLayer:
        return {OrbDraw, OrbCopy};
      case BarWindow::BarLayer:
        return {BarDraw, BarCopy};
      default:
        return {OtherDraw, OtherCopy};
    }
  }
  std::unique_ptr<BarWindows> inner_;
  Split& split_;
};

struct Figure {
  double frame = 0;
  std::array<double, kStages> stages{};
  double rest = 0;
  std::array<int, kStages> paints{};
};

// Median milliseconds of `passes` frames and of each stage; `between` runs
// untimed before each.
template <class Between>
Figure measure(UiState& ui, Split& split, int passes, Between between) {
  std::vector<double> frames, rest;
  std::array<std::vector<double>, kStages> stages;
  Figure figure;
  for (int i = 0; i < passes; ++i) {
    between(i);
    split = Split{};
    const auto t0 = Clock::now();
    (void)update_bar(ui);
    const double ms = ms_since(t0);
    split.ms[OtherDraw] += std::exchange(split.drawing, 0.0);
    frames.push_back(ms);
    double staged = 0;
    for (std::size_t s = 0; s < kStages; ++s) {
      stages[s].push_back(split.ms[s]);
      staged += split.ms[s];
      figure.paints[s] += split.paints[s];
    }
    rest.push_back(ms - staged);
  }
  figure.frame = median(frames);
  for (std::size_t s = 0; s < kStages; ++s) figure.stages[s] = median(stages[s]);
  figure.rest = median(rest);
  return figure;
}

// Wine's floor for a working frame at `scale`, in milliseconds: what a
// frame that draws and shows the turning face and the moving orb cannot
// avoid, made by bare calls of the system, each with everything it needs
// made beforehand.
class Floor {
 public:
  explicit Floor(float scale) {
    face_w_ = static_cast<UINT>(std::lround(124.0 * scale));
    face_h_ = static_cast<UINT>(std::lround(120.0 * scale));
    orb_ = static_cast<UINT>(200.0 * scale);
    body_ = art_side(108.0f * scale);
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                      reinterpret_cast<void**>(factory_.GetAddressOf()));
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic_));
    face_target_ = target(face_w_ + 8, face_h_);
    orb_target_ = target(orb_ + 8, orb_);
    if (face_target_.rt) {
      std::vector<std::uint8_t> body(std::size_t{body_} * body_ * 4, 0x80);
      D2D1_BITMAP_PROPERTIES props{};
      props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
      face_target_.rt->CreateBitmap(D2D1_SIZE_U{body_, body_}, body.data(), body_ * 4, &props, &body_bitmap_);
    }
    if (orb_target_.rt)
      orb_target_.rt->CreateSolidColorBrush(D2D1_COLOR_F{0.4f, 0.6f, 1.0f, 1.0f}, &orb_brush_);
    face_window_ = window(face_w_, face_h_);
    orb_window_ = window(orb_, orb_);
  }
  ~Floor() {
    for (Shown* w : {&face_window_, &orb_window_}) {
      if (w->bitmap) DeleteObject(w->bitmap);
      if (w->memory) DeleteDC(w->memory);
      if (w->hwnd) DestroyWindow(w->hwnd);
    }
  }
  bool ready() const {
    return face_target_.rt && orb_target_.rt && body_bitmap_ && orb_brush_ && face_window_.bits &&
           orb_window_.bits;
  }

  // One pass of the bare calls; `i` turns the body and moves the disc, the
  // orb's window is centred on `pointer`. The parts' times go to `parts`.
  void pass(int i, POINT pointer, std::array<double, 5>& parts) {
    auto t = Clock::now();
    const auto lap = [&](std::size_t part) {
      parts[part] = ms_since(t);
      t = Clock::now();
    };
    const D2D1_MATRIX_3X2_F turn = D2D1::Matrix3x2F::Translation(-(body_ / 2.0f), -(body_ / 2.0f)) *
                                   D2D1::Matrix3x2F::Rotation(static_cast<float>(i) * 0.2f) *
                                   D2D1::Matrix3x2F::Translation(face_w_ / 2.0f, face_h_ / 2.0f);
    draw(face_target_, face_w_ + 8, face_h_, [&](ID2D1RenderTarget* rt) {
      rt->SetTransform(turn);
      const D2D1_RECT_F dest{0, 0, static_cast<FLOAT>(body_), static_cast<FLOAT>(body_)};
      rt->DrawBitmap(body_bitmap_.Get(), &dest, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
      rt->SetTransform(D2D1::Matrix3x2F::Identity());
    });
    lap(0);
    show(face_window_, face_target_, face_w_ + 8, 900, 450);
    lap(1);
    // A disc a quarter of the orb's side, wandering by fractions of a pixel.
    const float a = static_cast<float>(i) * 0.05f;
    const D2D1_ELLIPSE disc{
        D2D1_POINT_2F{orb_ / 2.0f + orb_ / 8.0f * std::cos(a), orb_ / 2.0f + orb_ / 8.0f * std::sin(a)},
        orb_ / 8.0f, orb_ / 8.0f};
    draw(orb_target_, orb_ + 8, orb_,
         [&](ID2D1RenderTarget* rt) { rt->FillEllipse(&disc, orb_brush_.Get()); });
    lap(2);
    show(orb_window_, orb_target_, orb_ + 8, pointer.x - static_cast<LONG>(orb_ / 2),
         pointer.y - static_cast<LONG>(orb_ / 2));
    lap(3);
    // What the system sends the two windows for it.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    lap(4);
  }

 private:
  struct Target {
    Microsoft::WRL::ComPtr<IWICBitmap> bitmap;
    Microsoft::WRL::ComPtr<ID2D1RenderTarget> rt;
    std::vector<std::uint8_t> pixels;
  };
  struct Shown {
    HWND hwnd = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
    UINT width = 0, height = 0;
  };

  Target target(UINT w, UINT h) {
    Target t;
    if (!factory_ || !wic_ ||
        FAILED(wic_->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &t.bitmap)))
      return t;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    factory_->CreateWicBitmapRenderTarget(t.bitmap.Get(), &props, &t.rt);
    t.pixels.resize(std::size_t{w} * h * 4);
    return t;
  }

  template <class Paint>
  void draw(Target& t, UINT w, UINT h, Paint paint) {
    t.rt->BeginDraw();
    const D2D1_COLOR_F clear{0, 0, 0, 0};
    t.rt->Clear(&clear);
    paint(t.rt.Get());
    t.rt->EndDraw();
    const WICRect all{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
    t.bitmap->CopyPixels(&all, w * 4, static_cast<UINT>(t.pixels.size()), t.pixels.data());
  }

  // The least a layered window's procedure does: its pictures come through
  // UpdateLayeredWindow, so a request to paint is only marked done.
  static LRESULT CALLBACK bare_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
      ValidateRect(window, nullptr);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  static Shown window(UINT w, UINT h) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = bare_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SorvelBenchFloor";
    RegisterClassW(&wc);  // a second call finds it registered
    Shown s;
    s.width = w;
    s.height = h;
    s.hwnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT |
                                 WS_EX_TOPMOST,
                             L"SorvelBenchFloor", L"floor", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             wc.hInstance, nullptr);
    HDC screen = GetDC(nullptr);
    s.memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    s.bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &s.bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (s.bits) SelectObject(s.memory, s.bitmap);
    if (s.hwnd) ShowWindow(s.hwnd, SW_SHOWNOACTIVATE);
    return s;
  }

  // Shows what `drawn` holds (rows of `stride` pixels; the same premultiplied
  // blue-green-red-alpha order as the window's bitmap) at x, y.
  static void show(Shown& s, const Target& drawn, UINT stride, LONG x, LONG y) {
    GdiFlush();
    auto* to = static_cast<std::uint8_t*>(s.bits);
    for (UINT row = 0; row < s.height; ++row)
      std::copy_n(drawn.pixels.data() + std::size_t{row} * stride * 4, std::size_t{s.width} * 4,
                  to + std::size_t{row} * s.width * 4);
    HDC screen = GetDC(nullptr);
    POINT destination{x, y}, source{0, 0};
    SIZE size{static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(s.hwnd, screen, &destination, &size, s.memory, &source, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
  }

  ComThread com_;
  UINT face_w_ = 0, face_h_ = 0, orb_ = 0, body_ = 0;
  Microsoft::WRL::ComPtr<ID2D1Factory> factory_;
  Microsoft::WRL::ComPtr<IWICImagingFactory> wic_;
  Target face_target_, orb_target_;
  Microsoft::WRL::ComPtr<ID2D1Bitmap> body_bitmap_;
  Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> orb_brush_;
  Shown face_window_, orb_window_;
};

}  // namespace

int main() {
  Run run;
  // The working phase needs the input watch alive, as in the app.
  if (!run.platform->watch_input(run.events)) {
    fmt::print("ui frame: the input watch did not start\n");
    return 1;
  }
  auto bars = run.platform->make_native_window(false);
  if (!bars) {
    fmt::print("ui frame: {}\n", bars.error());
    return 1;
  }
  Split split;
  run.split = &split;
  std::unique_ptr<Rasteriser> system_rasteriser = make_system_rasteriser();
  if (!system_rasteriser) {
    fmt::print("ui frame: Direct2D did not start\n");
    return 1;
  }
  TimedRasteriser rasteriser(std::move(system_rasteriser), split);
  ScopedRasteriser timed_drawing(rasteriser);
  std::optional<TextSystem> text;
  if (std::unique_ptr<FontStack> fonts = make_system_font_stack())
    text.emplace(std::make_unique<TimedFonts>(std::move(fonts), split), run.platform->ui_font());
  UiState ui(std::make_unique<TimedWindows>(std::move(*bars), split), std::move(text), run.platform,
             run.control, run.live);
  ui.face_x = 900;
  ui.face_y = 450;
  ui.work = ScreenRect{0, 0, 1280, 800};
  if (!ui.text) fmt::print("ui frame: the fonts did not load; the bar is measured without text\n");

  for (float scale : {1.0f, 2.0f}) {
    ui.scale = scale;
    // The bench chooses the scale, not the monitor.
    ui.monitor_checked_at = run.platform->clock_now() + 1h;
    run.control->change([](ControlChange& c) {
      c.fields.phase = ControlPhase::Working;
      c.fields.last_own_input_at.reset();
    });
    const int passes = 500;
    // The pointer's place before pass `i`: the working orb follows it.
    const auto pointer_at = [](int i) {
      const double a = i * 0.05;
      return POINT{400 + static_cast<int>(120 * std::cos(a)), 300 + static_cast<int>(80 * std::sin(a))};
    };
    const Figure f = measure(ui, split, passes, [&](int i) {
      run.platform->sleep(8ms);
      run.control->change([&](ControlChange& c) { c.fields.last_own_input_at = c.now; });
      const POINT p = pointer_at(i);
      SetCursorPos(p.x, p.y);
    });

    Floor floor(scale);
    std::vector<double> floors;
    std::array<std::vector<double>, 5> floor_parts;
    if (floor.ready()) {
      for (int i = 0; i < passes; ++i) {
        run.platform->sleep(8ms);
        // The same pointer moves, with the floor's orb under it.
        const POINT p = pointer_at(i);
        SetCursorPos(p.x, p.y);
        std::array<double, 5> parts{};
        const auto t0 = Clock::now();
        floor.pass(i, p, parts);
        floors.push_back(ms_since(t0));
        for (std::size_t k = 0; k < parts.size(); ++k) floor_parts[k].push_back(parts[k]);
      }
    }
    fmt::print("ui frame, working at scale {}: {:.3f} ms (at most 2 ms)\n", scale, f.frame);
    for (std::size_t s = 0; s < kPaired; s += 2)
      fmt::print("ui frame, working at scale {}: stage {} {:.3f} ms, {} {:.3f} ms ({} of {} frames copied)\n",
                 scale, stage_names[s], f.stages[s], stage_names[s + 1], f.stages[s + 1], f.paints[s + 1],
                 passes);
    for (std::size_t s = kPaired; s < kStages; ++s)
      fmt::print("ui frame, working at scale {}: stage {} {:.3f} ms\n", scale, stage_names[s], f.stages[s]);
    fmt::print("ui frame, working at scale {}: stage the rest of the step {:.3f} ms\n", scale, f.rest);
    if (floors.empty()) {
      fmt::print("ui frame, working at scale {}: Wine's floor could not be measured\n", scale);
    } else {
      const double bare = median(floors);
      fmt::print(
          "ui frame, working at scale {}: Wine's floor (bare turned-body and moving-disc Direct2D passes, two "
          "UpdateLayeredWindow of what they drew and their messages) {:.3f} ms; the frame is {:.2f} times it\n",
          scale, bare, f.frame / bare);
      fmt::print(
          "ui frame, working at scale {}: Wine's floor stages face Direct2D {:.3f} ms, face copy and "
          "UpdateLayeredWindow {:.3f} ms, orb Direct2D {:.3f} ms, orb copy and UpdateLayeredWindow {:.3f} ms, the "
          "window messages {:.3f} ms\n",
          scale, median(floor_parts[0]), median(floor_parts[1]), median(floor_parts[2]), median(floor_parts[3]),
          median(floor_parts[4]));
    }
    {
    }
  }

  BOOL animations = TRUE;
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0);
  SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<PVOID>(static_cast<INT_PTR>(FALSE)),
                        0);
  ui.scale = 1;
  run.control->change([](ControlChange& c) { c.end_turn(ControlPhase::Ready); });
  SetCursorPos(ui.face_x + 62, ui.face_y + 60);
  const Figure idle = measure(ui, split, 500, [&](int) { run.platform->sleep(16ms); });
  SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                        reinterpret_cast<PVOID>(static_cast<INT_PTR>(animations)), 0);
  fmt::print("ui frame, idle with animations off: {:.3f} ms (at most 0.2 ms)\n", idle.frame);
  return 0;
}

#else

int main() {
  fmt::print("ui frame: measured on the real windows only; run scripts/bench --wine\n");
  return 0;
}

#endif

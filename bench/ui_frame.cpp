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
// Beside that simplified floor, the exact floor: the Direct2D calls, the
// read-backs and the UpdateLayeredWindow calls of 500 working frames, written
// down as the rasteriser and the windows made them in a run just before, made
// again bare, frame after frame, with nothing of Sorvel between them: the
// same geometries with the same points, the same colours and bitmaps, the same
// pictures shown at the same sizes and places, all on one thread. What the
// frame costs beyond the exact floor is Sorvel's own (or, below it, what the
// rasteriser's helper threads take off the frame). The process's CPU time
// over the working frames and over the exact floor's says what either costs
// the machine.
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
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "app_run/ui_state.h"
#include "character/art.h"
#include "figures.h"
#include "live/control.h"
#include "stage_clock.h"
#include "system/windows/com_thread.h"
#include "system/windows/d2d_log.h"
#include "system/windows/face_windows.h"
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
using Microsoft::WRL::ComPtr;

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

// One picture a frame gave a window, as the window's bitmap holds it
// (premultiplied blue-green-red-alpha), and the window's styles then.
struct ShownPicture {
  std::size_t after_passes = 0;  // the Direct2D passes painted before it
  std::size_t window = 0;
  LONG x = 0, y = 0;
  UINT width = 0, height = 0;
  LONG_PTR styles = 0;
  std::vector<std::uint8_t> bgra;
};

// What one working frame asked of Direct2D and of the windows.
struct RecordedFrame {
  Direct2DLog drawing;
  std::vector<ShownPicture> shown;
};

// The real windows with each copy timed, and written down while `recording`
// is set.
class TimedWindows final : public BarWindows {
 public:
  TimedWindows(std::unique_ptr<BarWindows> inner, Split& split) : inner_(std::move(inner)), split_(split) {}
  RecordedFrame* recording = nullptr;
  bool paint_layered(BarWindow window, std::int32_t x, std::int32_t y, const Canvas& canvas) override {
    if (recording) record(window, x, y, canvas);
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
  void record(BarWindow window, std::int32_t x, std::int32_t y, const Canvas& canvas) {
    ShownPicture shown;
    shown.after_passes = recording->drawing.passes.size();
    shown.window = static_cast<std::size_t>(window);
    shown.x = x, shown.y = y;
    shown.width = canvas.width, shown.height = canvas.height;
    if (const auto* real = dynamic_cast<const FaceWindows*>(inner_.get());
        real && shown.window < face_window_count)
      shown.styles = GetWindowLongPtrW(real->windows()[shown.window], GWL_EXSTYLE);
    shown.bgra = canvas.pixels;
    for (std::size_t i = 0; i + 3 < shown.bgra.size(); i += 4) std::swap(shown.bgra[i], shown.bgra[i + 2]);
    recording->shown.push_back(std::move(shown));
  }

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

// The process's CPU time so far, all its threads, in milliseconds.
double process_cpu_ms() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ms = [](const FILETIME& t) {
    return static_cast<double>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

struct Figure {
  double frame = 0;
  // The frames' mean and 90th percentile: a frame now and then far slower
  // than the median shows there, and in the CPU time.
  double mean = 0, slow = 0;
  std::array<double, kStages> stages{};
  double rest = 0;
  std::array<int, kStages> paints{};
  // The rasteriser's own stages, in the order it first marked them.
  std::vector<std::pair<std::string, double>> rasteriser;
  // The process's CPU time during a frame, all its threads, on average.
  double cpu = 0;
};

// Median milliseconds of `passes` frames and of each stage; `between` runs
// untimed before each.
template <class Between>
Figure measure(UiState& ui, Split& split, int passes, Between between) {
  std::vector<double> frames, rest;
  std::array<std::vector<double>, kStages> stages;
  std::vector<std::pair<std::string, std::vector<double>>> rasteriser;
  Figure figure;
  for (int i = 0; i < passes; ++i) {
    between(i);
    split = Split{};
    StageClock clock;
    time_direct2d_stages(&clock);
    const double cpu = process_cpu_ms();
    const auto t0 = Clock::now();
    (void)update_bar(ui);
    const double ms = ms_since(t0);
    figure.cpu += (process_cpu_ms() - cpu) / passes;
    time_direct2d_stages(nullptr);
    for (const StageClock::Stage& stage : clock.stages()) {
      auto it = std::find_if(rasteriser.begin(), rasteriser.end(),
                             [&](const auto& kept) { return kept.first == stage.name; });
      if (it == rasteriser.end()) it = rasteriser.insert(rasteriser.end(), {std::string(stage.name), {}});
      it->second.resize(static_cast<std::size_t>(i), 0.0);  // frames without the stage
      it->second.push_back(stage.ms);
    }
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
  for (double ms : frames) figure.mean += ms / static_cast<double>(frames.size());
  figure.slow = bench::percentile(frames, 0.9);
  for (std::size_t s = 0; s < kStages; ++s) figure.stages[s] = median(stages[s]);
  figure.rest = median(rest);
  for (auto& [name, values] : rasteriser) {
    values.resize(static_cast<std::size_t>(passes), 0.0);
    figure.rasteriser.emplace_back(name, median(values));
  }
  return figure;
}

// A bare layered window with a bitmap its pictures are copied into, for
// the floors.
class LayeredWindow {
 public:
  explicit LayeredWindow(DWORD styles) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"SorvelBenchFloor";
    RegisterClassW(&wc);  // a second call finds it registered
    hwnd_ = CreateWindowExW(styles, L"SorvelBenchFloor", L"floor", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            wc.hInstance, nullptr);
    if (hwnd_) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  }
  ~LayeredWindow() {
    release();
    if (hwnd_) DestroyWindow(hwnd_);
  }
  LayeredWindow(const LayeredWindow&) = delete;
  LayeredWindow& operator=(const LayeredWindow&) = delete;

  // The bitmap's pixels, `width` by `height`, premultiplied
  // blue-green-red-alpha; made anew when the size changes; null when it
  // cannot be made.
  std::uint8_t* bits(UINT width, UINT height) {
    if (bits_ && width_ == width && height_ == height) return bits_;
    release();
    HDC screen = GetDC(nullptr);
    memory_ = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!hwnd_ || !memory_ || !bitmap_ || !bits) return nullptr;
    SelectObject(memory_, bitmap_);
    bits_ = static_cast<std::uint8_t*>(bits);
    width_ = width, height_ = height;
    return bits_;
  }

  // Shows the bitmap at x, y.
  void update(LONG x, LONG y) {
    HDC screen = GetDC(nullptr);
    POINT destination{x, y}, source{0, 0};
    SIZE size{static_cast<LONG>(width_), static_cast<LONG>(height_)};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, screen, &destination, &size, memory_, &source, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
  }

 private:
  // The least a layered window's procedure does, as Sorvel's windows do:
  // the pictures come through UpdateLayeredWindow, so a request to paint is
  // only marked done.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
      ValidateRect(window, nullptr);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  void release() {
    if (bitmap_) DeleteObject(bitmap_);
    if (memory_) DeleteDC(memory_);
    bitmap_ = nullptr, memory_ = nullptr, bits_ = nullptr;
  }

  HWND hwnd_ = nullptr;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::uint8_t* bits_ = nullptr;
  UINT width_ = 0, height_ = 0;
};

constexpr DWORD kFloorStyles =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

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
    windows_ready_ = face_window_.bits(face_w_, face_h_) && orb_window_.bits(orb_, orb_);
  }
  bool ready() const {
    return face_target_.rt && orb_target_.rt && body_bitmap_ && orb_brush_ && windows_ready_;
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
    show(face_window_, face_w_, face_h_, face_target_, face_w_ + 8, 900, 450);
    lap(1);
    // A disc a quarter of the orb's side, wandering by fractions of a pixel.
    const float a = static_cast<float>(i) * 0.05f;
    const D2D1_ELLIPSE disc{
        D2D1_POINT_2F{orb_ / 2.0f + orb_ / 8.0f * std::cos(a), orb_ / 2.0f + orb_ / 8.0f * std::sin(a)},
        orb_ / 8.0f, orb_ / 8.0f};
    draw(orb_target_, orb_ + 8, orb_,
         [&](ID2D1RenderTarget* rt) { rt->FillEllipse(&disc, orb_brush_.Get()); });
    lap(2);
    show(orb_window_, orb_, orb_, orb_target_, orb_ + 8, pointer.x - static_cast<LONG>(orb_ / 2),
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

  // Shows what `drawn` holds (rows of `stride` pixels; the same premultiplied
  // blue-green-red-alpha order as the window's bitmap) at x, y.
  static void show(LayeredWindow& s, UINT width, UINT height, const Target& drawn, UINT stride, LONG x,
                   LONG y) {
    GdiFlush();
    std::uint8_t* to = s.bits(width, height);
    for (UINT row = 0; row < height; ++row)
      std::copy_n(drawn.pixels.data() + std::size_t{row} * stride * 4, std::size_t{width} * 4,
                  to + std::size_t{row} * width * 4);
    s.update(x, y);
  }

  ComThread com_;
  UINT face_w_ = 0, face_h_ = 0, orb_ = 0, body_ = 0;
  Microsoft::WRL::ComPtr<ID2D1Factory> factory_;
  Microsoft::WRL::ComPtr<IWICImagingFactory> wic_;
  Target face_target_, orb_target_;
  Microsoft::WRL::ComPtr<ID2D1Bitmap> body_bitmap_;
  Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> orb_brush_;
  LayeredWindow face_window_{kFloorStyles}, orb_window_{kFloorStyles};
  bool windows_ready_ = false;
};

// The exact floor: recorded frames made again by bare calls. Everything a
// working Sorvel keeps from frame to frame (render targets, brushes, the
// stroke style, the pictures' bitmaps, the windows and their bitmaps) is made
// here beforehand; what it makes every frame (geometries, passes, read-backs,
// pictures shown) is made every frame here too.
class ExactFloor {
 public:
  // The parts of a frame, in milliseconds.
  enum Part : std::size_t { Building, Drawing, Reading, Showing, Pumping, kParts };

  explicit ExactFloor(const std::vector<RecordedFrame>& frames) : frames_(frames) {
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                      reinterpret_cast<void**>(factory_.GetAddressOf()));
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic_));
    if (!factory_ || !wic_) return;
    D2D1_STROKE_STYLE_PROPERTIES p{};
    p.startCap = p.endCap = p.dashCap = D2D1_CAP_STYLE_ROUND;
    p.lineJoin = D2D1_LINE_JOIN_ROUND;
    p.miterLimit = 4;
    p.dashStyle = D2D1_DASH_STYLE_SOLID;
    if (FAILED(factory_->CreateStrokeStyle(&p, nullptr, 0, &round_))) return;
    for (const RecordedFrame& frame : frames_) {
      for (const Direct2DPass& pass : frame.drawing.passes) {
        Target* t = target(pass.width, pass.height);
        if (!t) return;
        read_.resize(
            std::max<std::size_t>(read_.size(), std::size_t{pass.read_width} * 4 * pass.read_height));
        for (const Direct2DDraw& d : pass.draws)
          if (d.kind == Direct2DDraw::Kind::Bitmap && !bitmap(*t, d)) return;
      }
      for (const ShownPicture& shown : frame.shown)
        if (!window(shown)) return;
    }
    ready_ = true;
  }
  bool ready() const { return ready_ && !frames_.empty(); }

  // What the recorded frames hold, per frame: passes, geometries, the
  // geometry sinks' figures and points, pictures shown.
  struct Contents {
    double passes = 0, geometries = 0, figures = 0, points = 0, bitmaps = 0, shown = 0;
  };
  Contents contents() const {
    Contents c;
    for (const RecordedFrame& frame : frames_) {
      c.passes += static_cast<double>(frame.drawing.passes.size());
      c.shown += static_cast<double>(frame.shown.size());
      for (const Direct2DPass& pass : frame.drawing.passes)
        for (const Direct2DDraw& d : pass.draws) {
          if (d.kind == Direct2DDraw::Kind::Bitmap) {
            ++c.bitmaps;
            continue;
          }
          ++c.geometries;
          for (const Direct2DSinkStep& step : d.shape.steps) {
            if (step.kind == Direct2DSinkStep::Kind::Begin) ++c.figures, ++c.points;
            if (step.kind == Direct2DSinkStep::Kind::Line) ++c.points;
            if (step.kind == Direct2DSinkStep::Kind::Lines) c.points += static_cast<double>(step.count);
            if (step.kind == Direct2DSinkStep::Kind::Bezier) c.points += 3;
          }
        }
    }
    const auto n = static_cast<double>(frames_.size());
    for (double* v : {&c.passes, &c.geometries, &c.figures, &c.points, &c.bitmaps, &c.shown}) *v /= n;
    return c;
  }

  // Makes recorded frame `i` (the frames taken in turn, again from the
  // first after the last); the parts' times go to `parts`.
  void pass(std::size_t i, std::array<double, kParts>& parts) {
    const RecordedFrame& frame = frames_[i % frames_.size()];
    std::size_t next_shown = 0;
    const auto show_due = [&](std::size_t passes_done) {
      while (next_shown < frame.shown.size() && frame.shown[next_shown].after_passes <= passes_done) {
        const auto t0 = Clock::now();
        show(frame.shown[next_shown++]);
        parts[Showing] += ms_since(t0);
      }
    };
    for (std::size_t k = 0; k < frame.drawing.passes.size(); ++k) {
      show_due(k);
      paint(frame.drawing.passes[k], parts);
    }
    show_due(frame.drawing.passes.size());
    const auto t0 = Clock::now();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    parts[Pumping] += ms_since(t0);
  }

 private:
  struct Target {
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> rt;
    ComPtr<ID2D1SolidColorBrush> brush;
    std::map<const std::vector<std::uint8_t>*, ComPtr<ID2D1Bitmap>> bitmaps;
  };

  Target* target(UINT w, UINT h) {
    auto [it, made] = targets_.try_emplace({w, h});
    Target& t = it->second;
    if (!made) return t.rt ? &t : nullptr;
    if (FAILED(wic_->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &t.bitmap)))
      return nullptr;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    const D2D1_COLOR_F black{0, 0, 0, 1};
    if (FAILED(factory_->CreateWicBitmapRenderTarget(t.bitmap.Get(), &props, &t.rt)) ||
        FAILED(t.rt->CreateSolidColorBrush(&black, nullptr, &t.brush))) {
      t.rt.Reset();
      return nullptr;
    }
    return &t;
  }

  static ID2D1Bitmap* bitmap(Target& t, const Direct2DDraw& d) {
    if (!d.bitmap) return nullptr;
    ComPtr<ID2D1Bitmap>& kept = t.bitmaps[d.bitmap.get()];
    if (!kept) {
      D2D1_BITMAP_PROPERTIES props{};
      props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
      t.rt->CreateBitmap(D2D1_SIZE_U{d.bitmap_width, d.bitmap_height}, d.bitmap->data(), d.bitmap_width * 4,
                         &props, &kept);
    }
    return kept.Get();
  }

  // The window of a picture shown, with the styles of Sorvel's window then
  // and its bitmap made.
  LayeredWindow* window(const ShownPicture& shown) {
    auto [it, made] = windows_.try_emplace(shown.window, nullptr);
    if (made) it->second = std::make_unique<LayeredWindow>(static_cast<DWORD>(shown.styles));
    return it->second->bits(shown.width, shown.height) ? it->second.get() : nullptr;
  }

  ComPtr<ID2D1Geometry> geometry(const Direct2DShape& shape) {
    ComPtr<ID2D1Geometry> g;
    switch (shape.kind) {
      case Direct2DShape::Kind::Path: {
        ComPtr<ID2D1PathGeometry> path;
        ComPtr<ID2D1GeometrySink> sink;
        if (FAILED(factory_->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
        sink->SetFillMode(D2D1_FILL_MODE_WINDING);
        for (const Direct2DSinkStep& step : shape.steps) {
          switch (step.kind) {
            case Direct2DSinkStep::Kind::Begin:
              sink->BeginFigure(step.points[0],
                                step.flag ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
              break;
            case Direct2DSinkStep::Kind::Line:
              sink->AddLine(step.points[0]);
              break;
            case Direct2DSinkStep::Kind::Lines:
              sink->AddLines(shape.lines.data() + step.first, static_cast<UINT32>(step.count));
              break;
            case Direct2DSinkStep::Kind::Bezier: {
              const D2D1_BEZIER_SEGMENT b{step.points[0], step.points[1], step.points[2]};
              sink->AddBezier(&b);
              break;
            }
            case Direct2DSinkStep::Kind::End:
              sink->EndFigure(step.flag ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
              break;
          }
        }
        if (FAILED(sink->Close())) return nullptr;
        g = path;
        break;
      }
      case Direct2DShape::Kind::Ellipse: {
        ComPtr<ID2D1EllipseGeometry> e;
        if (FAILED(factory_->CreateEllipseGeometry(&shape.ellipse, &e))) return nullptr;
        g = e;
        break;
      }
      case Direct2DShape::Kind::Rectangle: {
        ComPtr<ID2D1RectangleGeometry> r;
        if (FAILED(factory_->CreateRectangleGeometry(&shape.rectangle, &r))) return nullptr;
        g = r;
        break;
      }
    }
    if (shape.transformed) {
      ComPtr<ID2D1TransformedGeometry> t;
      if (FAILED(factory_->CreateTransformedGeometry(g.Get(), &shape.transform, &t))) return nullptr;
      g = t;
    }
    return g;
  }

  void paint(const Direct2DPass& pass, std::array<double, kParts>& parts) {
    auto t0 = Clock::now();
    Target& t = targets_.at({pass.width, pass.height});
    ID2D1RenderTarget* rt = t.rt.Get();
    rt->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    rt->BeginDraw();
    double building = 0;
    for (const Direct2DDraw& d : pass.draws) {
      rt->SetTransform(d.tile);
      rt->PushAxisAlignedClip(&d.clip, D2D1_ANTIALIAS_MODE_ALIASED);
      const D2D1_COLOR_F clear{0, 0, 0, 0};
      rt->Clear(&clear);
      if (d.kind == Direct2DDraw::Kind::Bitmap) {
        rt->SetTransform(d.bitmap_transform);
        const D2D1_RECT_F dest{0, 0, static_cast<FLOAT>(d.bitmap_width), static_cast<FLOAT>(d.bitmap_height)};
        rt->DrawBitmap(t.bitmaps.at(d.bitmap.get()).Get(), &dest, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                       nullptr);
      } else {
        const auto b0 = Clock::now();
        ComPtr<ID2D1Geometry> g = geometry(d.shape);
        building += ms_since(b0);
        if (g) {
          t.brush->SetColor(&d.colour);
          if (d.kind == Direct2DDraw::Kind::Stroke)
            rt->DrawGeometry(g.Get(), t.brush.Get(), d.width, round_.Get());
          else
            rt->FillGeometry(g.Get(), t.brush.Get(), nullptr);
        }
      }
      rt->PopAxisAlignedClip();
    }
    rt->SetTransform(D2D1::Matrix3x2F::Identity());
    rt->EndDraw();
    parts[Building] += building;
    parts[Drawing] += ms_since(t0) - building;
    t0 = Clock::now();
    const WICRect all{0, 0, static_cast<INT>(pass.read_width), static_cast<INT>(pass.read_height)};
    t.bitmap->CopyPixels(&all, pass.read_width * 4, static_cast<UINT>(read_.size()), read_.data());
    parts[Reading] += ms_since(t0);
  }

  void show(const ShownPicture& shown) {
    LayeredWindow& w = *windows_.at(shown.window);
    GdiFlush();
    if (std::uint8_t* bits = w.bits(shown.width, shown.height))
      std::copy(shown.bgra.begin(), shown.bgra.end(), bits);
    w.update(shown.x, shown.y);
  }

  ComThread com_;
  const std::vector<RecordedFrame>& frames_;
  bool ready_ = false;
  ComPtr<ID2D1Factory> factory_;
  ComPtr<IWICImagingFactory> wic_;
  ComPtr<ID2D1StrokeStyle> round_;
  std::map<std::pair<UINT, UINT>, Target> targets_;
  std::map<std::size_t, std::unique_ptr<LayeredWindow>> windows_;
  std::vector<std::uint8_t> read_;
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
  auto timed_windows = std::make_unique<TimedWindows>(std::move(*bars), split);
  TimedWindows& windows = *timed_windows;
  UiState ui(std::move(timed_windows), std::move(text), run.platform, run.control, run.live);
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
    const auto before_pass = [&](int i) {
      run.platform->sleep(8ms);
      run.control->change([&](ControlChange& c) { c.fields.last_own_input_at = c.now; });
      const POINT p = pointer_at(i);
      SetCursorPos(p.x, p.y);
    };
    // The frames the exact floor makes again: the same pointer's path, just
    // before the measured frames, so that writing them down costs those
    // nothing.
    std::vector<RecordedFrame> recorded(passes);
    for (int i = 0; i < passes; ++i) {
      before_pass(i);
      windows.recording = &recorded[static_cast<std::size_t>(i)];
      log_direct2d_passes(&windows.recording->drawing);
      (void)update_bar(ui);
      log_direct2d_passes(nullptr);
      windows.recording = nullptr;
    }
    double cpu = process_cpu_ms();
    const Figure f = measure(ui, split, passes, before_pass);
    const double frame_cpu = (process_cpu_ms() - cpu) / passes;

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
    ExactFloor exact(recorded);
    std::vector<double> exact_frames;
    std::array<std::vector<double>, ExactFloor::kParts> exact_parts;
    cpu = process_cpu_ms();
    double exact_frame_cpu = 0;
    if (exact.ready()) {
      for (int i = 0; i < passes; ++i) {
        run.platform->sleep(8ms);
        const POINT p = pointer_at(i);
        SetCursorPos(p.x, p.y);
        std::array<double, ExactFloor::kParts> parts{};
        const double before = process_cpu_ms();
        const auto t0 = Clock::now();
        exact.pass(static_cast<std::size_t>(i), parts);
        exact_frames.push_back(ms_since(t0));
        exact_frame_cpu += (process_cpu_ms() - before) / passes;
        for (std::size_t k = 0; k < parts.size(); ++k) exact_parts[k].push_back(parts[k]);
      }
    }
    const double exact_cpu = (process_cpu_ms() - cpu) / passes;
    fmt::print("ui frame, working at scale {}: {:.3f} ms (at most 2 ms)\n", scale, f.frame);
    fmt::print("ui frame, working at scale {}: the frames' mean {:.3f} ms, 90th percentile {:.3f} ms\n",
               scale, f.mean, f.slow);
    for (std::size_t s = 0; s < kPaired; s += 2)
      fmt::print("ui frame, working at scale {}: stage {} {:.3f} ms, {} {:.3f} ms ({} of {} frames copied)\n",
                 scale, stage_names[s], f.stages[s], stage_names[s + 1], f.stages[s + 1], f.paints[s + 1],
                 passes);
    for (std::size_t s = kPaired; s < kStages; ++s)
      fmt::print("ui frame, working at scale {}: stage {} {:.3f} ms\n", scale, stage_names[s], f.stages[s]);
    fmt::print("ui frame, working at scale {}: stage the rest of the step {:.3f} ms\n", scale, f.rest);
    std::string inside;
    for (const auto& [name, ms] : f.rasteriser)
      inside += fmt::format("{}{} {:.3f} ms", inside.empty() ? "" : ", ", name, ms);
    fmt::print("ui frame, working at scale {}: inside the rasteriser (face, orb and bar together) {}\n",
               scale, inside);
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
    if (exact_frames.empty()) {
      fmt::print("ui frame, working at scale {}: the exact floor could not be measured\n", scale);
    } else {
      const double bare = median(exact_frames);
      const ExactFloor::Contents c = exact.contents();
      fmt::print(
          "ui frame, working at scale {}: the exact floor ({} working frames' own Direct2D calls, read-backs "
          "and UpdateLayeredWindow calls, written down just before and made bare on one thread; per "
          "frame {:.1f} passes, {:.1f} geometries of {:.1f} figures and {:.0f} points, {:.1f} bitmaps drawn, "
          "{:.1f} pictures shown, and their messages) {:.3f} ms; the frame is {:.2f} times it\n",
          scale, passes, c.passes, c.geometries, c.figures, c.points, c.bitmaps, c.shown, bare,
          f.frame / bare);
      fmt::print(
          "ui frame, working at scale {}: the exact floor's stages building the geometries {:.3f} ms, "
          "drawing "
          "{:.3f} ms, reading back {:.3f} ms, copies and UpdateLayeredWindow {:.3f} ms, the window messages "
          "{:.3f} ms\n",
          scale, median(exact_parts[ExactFloor::Building]), median(exact_parts[ExactFloor::Drawing]),
          median(exact_parts[ExactFloor::Reading]), median(exact_parts[ExactFloor::Showing]),
          median(exact_parts[ExactFloor::Pumping]));
      fmt::print(
          "ui frame, working at scale {}: the process's CPU time, all its threads, during a working frame "
          "{:.3f} ms, during an exact floor's frame {:.3f} ms; with each loop's own step between frames "
          "(its sleep, the pointer's move and, for the working frames, the control change) {:.3f} and "
          "{:.3f} ms\n",
          scale, f.cpu, exact_frame_cpu, frame_cpu, exact_cpu);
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

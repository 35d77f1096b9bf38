// Screen pictures: how long the shrink and the encoding of a screen-like frame
// take, and how our encoder compares with libjpeg-turbo on the same pixels.
// Each figure is the median of 20 runs. The shrink and the encode split their
// rows over as many threads as run_bands has (up to 4, the machine
// permitting); the encode is timed on one thread too, and that figure is the
// one set beside libjpeg-turbo's, which uses one thread.
#include "jpeg.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "bands.h"
#include "figures.h"

#ifdef SORVEL_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using sorvel::bench::median;
using sorvel::bench::ms_since;

using sorvel::ScreenCapture;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

// A small fixed generator, so every run draws the same frame.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct Colour {
  std::uint8_t r, g, b;
};

class Canvas {
 public:
  Canvas(int w, int h) {
    cap.width = w;
    cap.height = h;
    cap.pixels.assign(static_cast<std::size_t>(w) * h * 4, 255);
  }

  void set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= cap.width || y >= cap.height) return;
    std::uint8_t* p = cap.pixels.data() + (static_cast<std::size_t>(y) * cap.width + x) * 4;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = 255;
  }

  void fill(int x0, int y0, int w, int h, Colour c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) set(x, y, c);
  }

  void frame(int x0, int y0, int w, int h, Colour c) {
    fill(x0, y0, w, 1, c);
    fill(x0, y0 + h - 1, w, 1, c);
    fill(x0, y0, 1, h, c);
    fill(x0 + w - 1, y0, 1, h, c);
  }

  // A line of text-like glyphs: each glyph a few strokes in a 7 × 11 cell,
  // with a softer colour on the stroke ends as antialiased type has.
  void text(Lcg& rng, int x0, int y0, int width, Colour ink, Colour soft) {
    int x = x0;
    while (x < x0 + width - 8) {
      const int word = 2 + rng.below(9);
      for (int i = 0; i < word && x < x0 + width - 8; ++i, x += 7) {
        const int strokes = 1 + rng.below(3);
        for (int s = 0; s < strokes; ++s) {
          if (rng.below(2) == 0) {
            const int sx = x + 1 + rng.below(5);
            const int top = y0 + (rng.below(3) == 0 ? 0 : 3);
            fill(sx, top, 1, y0 + 10 - top, ink);
            set(sx + 1, top, soft);
            set(sx - 1, y0 + 9, soft);
          } else {
            const int sy = y0 + 3 + rng.below(7);
            fill(x + 1, sy, 4, 1, ink);
            set(x + 5, sy, soft);
          }
        }
      }
      x += 5;
    }
  }

  ScreenCapture cap;
};

// A desktop: a gradient wallpaper, a taskbar with icons, an editor window with
// dark code text, a document window with black text on white, a side panel,
// window borders and title bars.
ScreenCapture screen_frame(int w, int h) {
  Canvas c(w, h);
  Lcg rng{12345};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c.set(x, y,
            Colour{static_cast<std::uint8_t>(30 + 60 * x / w), static_cast<std::uint8_t>(60 + 90 * y / h),
                   static_cast<std::uint8_t>(140 + 80 * (x + y) / (w + h))});

  const int bar = h / 24;
  c.fill(0, h - bar, w, bar, Colour{32, 32, 36});
  for (int i = 0; i < 12; ++i)
    c.fill(w / 3 + i * (bar + 8), h - bar + bar / 5, bar * 3 / 5, bar * 3 / 5,
           Colour{static_cast<std::uint8_t>(rng.below(256)), static_cast<std::uint8_t>(rng.below(256)),
                  static_cast<std::uint8_t>(rng.below(256))});

  // Editor: dark background, coloured code lines, a gutter.
  const int ex = w / 20, ey = h / 14, ew = w * 11 / 20, eh = h * 3 / 4;
  c.fill(ex, ey, ew, eh, Colour{30, 30, 30});
  c.fill(ex, ey, ew, 32, Colour{60, 60, 64});
  c.text(rng, ex + 12, ey + 11, ew / 3, Colour{220, 220, 220}, Colour{120, 120, 120});
  c.fill(ex, ey + 32, 48, eh - 32, Colour{37, 37, 38});
  const Colour code[] = {{86, 156, 214}, {206, 145, 120}, {181, 206, 168}, {212, 212, 212}, {197, 134, 192}};
  for (int y = ey + 44; y < ey + eh - 20; y += 19) {
    c.text(rng, ex + 8, y, 32, Colour{133, 133, 133}, Colour{80, 80, 80});
    const int indent = 8 * rng.below(5);
    const Colour ink = code[rng.below(5)];
    c.text(rng, ex + 60 + indent, y, 80 + rng.below(ew - 200 - indent), ink,
           Colour{static_cast<std::uint8_t>(ink.r / 2 + 15), static_cast<std::uint8_t>(ink.g / 2 + 15),
                  static_cast<std::uint8_t>(ink.b / 2 + 15)});
  }
  c.frame(ex - 1, ey - 1, ew + 2, eh + 2, Colour{90, 90, 90});

  // Document: white page, black text, a toolbar and a light side panel.
  const int dx = w / 2, dy = h / 6, dw = w * 9 / 20, dh = h * 2 / 3;
  c.fill(dx, dy, dw, dh, Colour{255, 255, 255});
  c.fill(dx, dy, dw, 30, Colour{0, 95, 184});
  c.text(rng, dx + 10, dy + 10, dw / 4, Colour{255, 255, 255}, Colour{128, 175, 220});
  c.fill(dx, dy + 30, dw, 40, Colour{243, 243, 243});
  for (int i = 0; i < 14; ++i) c.frame(dx + 10 + i * 34, dy + 36, 28, 28, Colour{120, 120, 120});
  c.fill(dx, dy + 70, dw / 5, dh - 70, Colour{249, 249, 249});
  for (int y = dy + 84; y < dy + dh - 20; y += 22)
    c.text(rng, dx + 10, y, dw / 5 - 30, Colour{60, 60, 60}, Colour{160, 160, 160});
  for (int y = dy + 90; y < dy + dh - 24; y += 18) {
    if (rng.below(7) == 0) continue;  // paragraph gaps
    c.text(rng, dx + dw / 5 + 24, y, dw * 4 / 5 - 48 - rng.below(dw / 6), Colour{0, 0, 0},
           Colour{140, 140, 140});
  }
  c.frame(dx - 1, dy - 1, dw + 2, dh + 2, Colour{0, 80, 160});
  return std::move(c.cap);
}

// One frame to one size: our shrink and encode, the same encode timed stage
// by stage, and libjpeg-turbo encoding the same shrunk pixels, taken in turns
// within each run so that whatever else the machine does falls on all alike.
// The stage times come from their own encoding, so the clock reads they take
// stay out of the encode figure.
void run_case(const ScreenCapture& frame, std::uint32_t longest_side) {
  const sorvel::PictureSize size = sorvel::screenshot_size(frame.width, frame.height, longest_side);
  const std::string name = fmt::format("jpeg {}x{} to {} ({}x{})", frame.width, frame.height, longest_side,
                                       size.width, size.height);
  std::vector<double> shrink, encode, total, one_thread;
  std::vector<double> colour, dct, huffman;
  std::size_t bytes = 0;
#ifdef SORVEL_HAVE_TURBOJPEG
  std::vector<double> turbo;
  unsigned long turbo_bytes = 0;
  tjhandle tj = tjInitCompress();
#endif
  for (int run = -2; run < kRuns; ++run) {  // two runs to warm up
    const auto t0 = Clock::now();
    const auto bgr = sorvel::shrink_capture(frame, size);
    const double s = ms_since(t0);
    const auto t1 = Clock::now();
    const auto jpeg = sorvel::encode_jpeg_bgr(bgr, size.width, size.height);
    const double e = ms_since(t1);
    if (!jpeg) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), jpeg.error().c_str());
      return;
    }
    bytes = jpeg->size();
    const auto t_one = Clock::now();
    const auto alone =
        sorvel::encode_jpeg_bgr_in_bands(bgr, size.width, size.height, sorvel::kJpegQuality, 1);
    const double o = ms_since(t_one);
    if (!alone || *alone != *jpeg) {
      std::fprintf(stderr, "%s: the encode on one thread made other bytes\n", name.c_str());
      return;
    }
    sorvel::JpegStageTimes stages;
    if (const auto timed =
            sorvel::encode_jpeg_bgr_timed(bgr, size.width, size.height, sorvel::kJpegQuality, &stages);
        !timed) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), timed.error().c_str());
      return;
    }
#ifdef SORVEL_HAVE_TURBOJPEG
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const auto t2 = Clock::now();
    const int rc = tjCompress2(tj, bgr.data(), static_cast<int>(size.width), 0, static_cast<int>(size.height),
                               TJPF_BGR, &out, &out_size, TJSAMP_420, sorvel::kJpegQuality, 0);
    const double t = ms_since(t2);
    tjFree(out);
    if (rc != 0) {
      std::fprintf(stderr, "%s: libjpeg-turbo failed: %s\n", name.c_str(), tjGetErrorStr2(tj));
      tjDestroy(tj);
      return;
    }
    turbo_bytes = out_size;
    if (run >= 0) turbo.push_back(t);
#endif
    if (run < 0) continue;
    shrink.push_back(s);
    encode.push_back(e);
    one_thread.push_back(o);
    total.push_back(s + e);
    colour.push_back(stages.colour);
    dct.push_back(stages.dct);
    huffman.push_back(stages.huffman);
  }
  // The memory a shrunk picture lands in, on its own: a buffer of its size
  // from the allocator, written once, as the shrink's result is. Where the
  // allocator hands out new pages for it each time (Windows does for large
  // blocks), their first writes cost as much in the shrink. Timed after the
  // runs, so that it does not change what the allocator gives them.
  std::vector<double> fresh_buffer;
  for (int run = 0; run < kRuns; ++run) {
    const auto t0 = Clock::now();
    {
      std::vector<std::uint8_t> fresh(std::size_t{size.width} * size.height * 3);
      asm volatile("" : : "r"(fresh.data()) : "memory");
    }
    fresh_buffer.push_back(ms_since(t0));
  }
  const double s = median(shrink), e = median(encode), t = median(total);
  fmt::print("{}: shrink {:.2f} ms ({:.0f}%)\n", name, s, 100 * s / (s + e));
  const double f = median(fresh_buffer);
  fmt::print(
      "{}: baseline: a fresh buffer of the shrunk picture's size, written once {:.2f} ms ({:.0f}% of "
      "shrink)\n",
      name, f, 100 * f / s);
  fmt::print("{}: encode {:.2f} ms ({:.0f}%), {} bytes, in bands of rows on up to {} threads\n", name, e,
             100 * e / (s + e), bytes, sorvel::band_slots());
  const double alone = median(one_thread);
  fmt::print("{}: encode on one thread {:.2f} ms (the stages below are its)\n", name, alone);
  const std::pair<const char*, double> stage_lines[] = {
      {"colour conversion + downsampling (one pass)", median(colour)},
      {"DCT + quantisation", median(dct)},
      {"Huffman coding", median(huffman)},
  };
  for (const auto& [stage, ms] : stage_lines)
    fmt::print("{}: encode stage {} {:.2f} ms ({:.0f}% of encode)\n", name, stage, ms, 100 * ms / alone);
  fmt::print("{}: shrink + encode {:.2f} ms\n", name, t);
#ifdef SORVEL_HAVE_TURBOJPEG
  tjDestroy(tj);
  const double tt = median(turbo);
  fmt::print("{}: libjpeg-turbo encode {:.2f} ms, {} bytes\n", name, tt, turbo_bytes);
  fmt::print("{}: our encode on one thread / libjpeg-turbo encode {:.2f}x\n", name, alone / tt);
  fmt::print("{}: our shrink + encode / libjpeg-turbo encode {:.2f}x\n", name, t / tt);
#endif
}

}  // namespace

int main() {
  for (auto [w, h] : {std::pair{2560, 1440}, std::pair{1920, 1080}}) {
    const ScreenCapture frame = screen_frame(w, h);
    for (std::uint32_t side : {1568u, 1024u}) run_case(frame, side);
  }
  return 0;
}

// Measuring on a 3840 × 2160 screen-like capture: 40 points, one area at the
// largest size whose shape is still measured, one whole-screen area (colours
// only), and 40 whole-screen areas in one call. Each figure is the median of
// 20 runs on one thread, and each is followed by its stages (the median of
// each stage over 20 more runs).
#include "measure.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "figures.h"

namespace {

using sorvel::MeasureArea;
using sorvel::MeasurePlace;
using sorvel::MeasurePoint;
using sorvel::ScreenCapture;
using sorvel::bench::median;
using sorvel::bench::ms_since;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;
constexpr int kWidth = 3840, kHeight = 2160;

struct Lcg {
  std::uint32_t state;
  int below(int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  }
};

void fill(ScreenCapture& c, int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (int y = y0; y < y0 + h && y < c.height; ++y)
    for (int x = x0; x < x0 + w && x < c.width; ++x) {
      std::uint8_t* p = c.pixels.data() + (static_cast<std::size_t>(y) * c.width + x) * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 255;
    }
}

// A gradient wallpaper, a dark editor and a white document, both with lines
// of thin text-like strokes, and a taskbar.
ScreenCapture screen() {
  ScreenCapture c;
  c.width = kWidth;
  c.height = kHeight;
  c.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      fill(c, x, y, 1, 1, static_cast<std::uint8_t>(30 + 60 * x / kWidth),
           static_cast<std::uint8_t>(60 + 90 * y / kHeight),
           static_cast<std::uint8_t>(140 + 80 * (x + y) / (kWidth + kHeight)));
  Lcg rng{7};
  auto text = [&](int x0, int y0, int x1, int y1, std::uint8_t ink) {
    for (int y = y0; y + 14 < y1; y += 28)
      for (int x = x0; x + 10 < x1; x += 11)
        if (rng.below(7) != 0) {
          fill(c, x + rng.below(6), y, 2, 14, ink, ink, ink);
          fill(c, x, y + 6 + rng.below(6), 8, 2, ink, ink, ink);
        }
  };
  fill(c, 200, 150, 1800, 1700, 30, 30, 30);
  text(220, 200, 1980, 1830, 212);
  fill(c, 2100, 300, 1500, 1600, 255, 255, 255);
  text(2160, 360, 3540, 1840, 20);
  fill(c, 0, kHeight - 90, kWidth, 90, 32, 32, 36);
  return c;
}

// Prints the median time of the places and then of each of its stages.
void report(const char* what, const ScreenCapture& capture, const std::vector<MeasurePlace>& places) {
  std::vector<double> times;
  std::size_t length = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    length += sorvel::measure_area(capture, places).size();
    times.push_back(ms_since(start));
  }
  if (length == 0) std::printf("(no report)\n");
  std::printf("%s\n", fmt::format("measure {}: {:.3f} ms", what, median(times)).c_str());
  std::vector<std::string_view> names;
  std::vector<std::vector<double>> stage_times;
  for (int i = 0; i < kRuns; ++i) {
    sorvel::StageClock clock;
    length += sorvel::measure_area(capture, places, &clock).size();
    for (const auto& stage : clock.stages()) {
      const auto at = std::find(names.begin(), names.end(), stage.name) - names.begin();
      if (static_cast<std::size_t>(at) == names.size()) {
        names.push_back(stage.name);
        stage_times.emplace_back();
      }
      stage_times[static_cast<std::size_t>(at)].push_back(stage.ms);
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    std::printf(
        "%s\n",
        fmt::format("measure {}: stage {} median {:.3f} ms", what, names[i], median(stage_times[i])).c_str());
}

}  // namespace

int main() {
  const ScreenCapture capture = screen();
  std::vector<MeasurePlace> points;
  for (int i = 0; i < 40; ++i) points.push_back(MeasurePoint{0.55f + 0.01f * i, 0.2f + 0.015f * i});
  // About 1224 × 1224 pixels, just under the shape limit, over the document.
  const std::vector<MeasurePlace> shaped = {
      MeasureArea{2160.0f / kWidth, 360.0f / kHeight, 3383.0f / kWidth, 1583.0f / kHeight}};
  const std::vector<MeasurePlace> whole = {MeasureArea{0, 0, 1, 1}};
  const std::vector<MeasurePlace> wholes(40, MeasurePlace{MeasureArea{0, 0, 1, 1}});
  report("40 points on 3840x2160", capture, points);
  report("one area of about 1,500,000 pixels with its shape", capture, shaped);
  report("one whole-screen area (colours only)", capture, whole);
  report("40 whole-screen areas in one call", capture, wholes);
  return 0;
}

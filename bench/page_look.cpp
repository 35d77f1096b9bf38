// Sorvel's own part of Background looks: a "see" answer (a 1568-pixel JPEG
// and 600 things) read into its look answer, and one page re-check after a
// Confirm (base64, PNG reading, comparing with the first picture) at
// 1280 × 900 and 2560 × 1800. The add-on's and Chrome's time is not in it.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/png_fixture.h"
#include "base64.h"
#include "figures.h"
#include "hands/behind_chrome.h"
#include "hands/behind_look.h"
#include "png_decode.h"
#include "stage_clock.h"

namespace {

using namespace sorvel;
using nlohmann::json;

constexpr int rounds = 30;

std::string noise(std::size_t bytes, std::uint32_t seed) {
  std::string out(bytes, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

json see_answer() {
  json things = json::array();
  for (int i = 0; i < 600; ++i)
    things.push_back({{"kind", i % 7 == 0 ? "link" : "button"},
                      {"name", fmt::format("Thing number {} of the long list", i)},
                      {"address", "https://shop.example/item/" + std::to_string(i)},
                      {"x", (i % 20) * 70.5},
                      {"y", (i / 20) * 30},
                      {"w", 60},
                      {"h", 20}});
  // A page picture of 1568 by 1102 as Chrome's JPEG of a busy page weighs.
  return json{{"url", "https://shop.example/list"},
              {"title", "Shop"},
              {"width", 1568},
              {"height", 1102},
              {"picture", base64_encode(noise(400'000, 7))},
              {"things", things},
              {"said", json::array()}};
}

// A page of text-like rows, so the PNG packs as a real page's does.
std::vector<std::uint8_t> page_pixels(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if ((y / 14) % 2 == 0 && ((x * 7 + y * 3) % 11) < 4)
        for (int k = 0; k < 3; ++k)
          px[(std::size_t{y} * w + x) * 4 + k] = static_cast<std::uint8_t>(40 + k * 20);
  return px;
}

void look() {
  const json value = see_answer();
  std::vector<double> ms;
  std::size_t text = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const PageSight sight = read_page_sight(value, 1);
    const ToolResult result = text_only_look_result("", sight);
    ms.push_back(bench::ms_since(start));
    text = result.text.size();
  }
  std::printf(
      "see answer into its look result: median %.2f ms, p90 %.2f ms (text %zu bytes; goal <= 10 ms)\n",
      bench::median(ms), bench::percentile(ms, 0.9), text);
}

// The median of each stage the clocks saw, a line each.
void print_stages(const char* what, const std::vector<StageClock>& clocks) {
  std::vector<std::string_view> names;
  for (const StageClock& clock : clocks)
    for (const auto& stage : clock.stages())
      if (std::find(names.begin(), names.end(), stage.name) == names.end()) names.push_back(stage.name);
  for (const std::string_view name : names) {
    std::vector<double> ms;
    for (const StageClock& clock : clocks)
      for (const auto& stage : clock.stages())
        if (stage.name == name) ms.push_back(stage.ms);
    std::printf("%s: stage %.*s median %.2f ms\n", what, static_cast<int>(name.size()), name.data(),
                bench::median(ms));
  }
}

void recheck(std::uint32_t w, std::uint32_t h, double goal, std::uint8_t filter = 1) {
  const std::vector<std::uint8_t> px = page_pixels(w, h);
  const json answer = {{"picture", base64_encode(testing::make_png(w, h, px, filter))},
                       {"url", "https://a.example/"}};
  const std::optional<RgbaPicture> first = read_exact_picture(answer);
  if (!first) {
    std::printf("re-check %ux%u: the picture could not be read\n", w, h);
    return;
  }
  std::vector<double> ms, unpack, decode, compare;
  std::vector<StageClock> reading(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<RgbaPicture> again = read_exact_picture(answer);
    const bool same = again && same_page_picture(*first, *again);
    ms.push_back(bench::ms_since(start));
    if (!same) std::printf("re-check %ux%u: the same page compared as changed\n", w, h);
  }
  // The same work again stage by stage, so the split is seen without a
  // profiler: base64, the PNG (and the PNG once more with a clock, for its
  // chunks, inflating, the zlib sum and unfiltering), comparing.
  const std::string& text = answer["picture"].get_ref<const std::string&>();
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> png = base64_decode(text);
    unpack.push_back(bench::ms_since(start));
    start = std::chrono::steady_clock::now();
    const std::optional<RgbaPicture> again = decode_png(*png);
    decode.push_back(bench::ms_since(start));
    reading[static_cast<std::size_t>(i)].skip();
    if (!decode_png(*png, &reading[static_cast<std::size_t>(i)]))
      std::printf("the picture could not be read\n");
    start = std::chrono::steady_clock::now();
    const bool same = again && same_page_picture(*first, *again);
    compare.push_back(bench::ms_since(start));
    if (!same) std::printf("re-check %ux%u: the same page compared as changed\n", w, h);
  }
  const std::string what = fmt::format("page re-check at {}x{}{}", w, h, filter == 4 ? " (Paeth rows)" : "");
  std::printf("%s: median %.2f ms, p90 %.2f ms (goal <= %.0f ms)\n", what.c_str(), bench::median(ms),
              bench::percentile(ms, 0.9), goal);
  std::printf("%s: stage base64 median %.2f ms\n", what.c_str(), bench::median(unpack));
  std::printf("%s: stage PNG reading median %.2f ms\n", what.c_str(), bench::median(decode));
  print_stages(fmt::format("{}: PNG reading", what).c_str(), reading);
  std::printf("%s: stage comparing median %.2f ms\n", what.c_str(), bench::median(compare));
}

}  // namespace

int main() {
  look();
  recheck(1280, 900, 20);
  recheck(2560, 1800, 60);
  // Chrome's encoder picks each row's filter; a page of photographs takes
  // Paeth on most rows, the slowest filter to undo.
  recheck(2560, 1800, 60, 4);
  return 0;
}

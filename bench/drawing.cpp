// Drawing costs that frames and DPI changes lean on: the first art of the
// character at scales 1 to 3 (a tint or DPI change pays it once), a thinking
// bar and a working orb with its trail repainted at scale 2 (both are
// repainted every working frame), and a 2000-grapheme text cut to one
// 370 DIP line. Each figure is the median of its runs on one thread.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "character/art.h"
#include "system/canvas.h"
#include "ui/bar.h"
#include "ui/layout.h"
#include "ui/marks.h"
#include "ui/text.h"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

template <class F>
double median_ms(int runs, F f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  for (float scale : {1.0f, 2.0f, 3.0f}) {
    // What a draw at a new size or tint computes before it can place the
    // pictures: the body and the face plate.
    const double ms = median_ms(5, [&] {
      (void)render_body_art(108 * scale, BodyTint::Blue);
      (void)render_plate_art(108 * scale);
    });
    fmt::print("first face art at scale {}: {:.2f} ms (at most {} ms)\n", scale, ms, scale == 1 ? 20 : 250);
  }

  if (!thread_rasteriser()) {
    fmt::print("bar, orb and text: this build has no system rasteriser; run scripts/bench --wine\n");
    return 0;
  }
  std::optional<TextSystem> text = make_text_system("Segoe UI");
  if (!text) {
    fmt::print("bar and text: the fonts did not load\n");
  } else {
    BarRequest r;
    r.mode = 1;
    r.text_width = measure_text(*text, "Thinking", 28, true) + 84;
    r.face_x = 800;
    r.face_y = 400;
    r.area_width = 2560;
    r.scale = 2;
    const BarLayout layout = window_size_for_mode(r);
    BarPart bar;
    bar.text = "Thinking";
    bar.mode = 1;
    bar.mood = 3;
    int frame = 0;
    const double bar_ms = median_ms(50, [&] {
      bar.think_phase = static_cast<std::uint16_t>((frame++ * 16) % 1000);
      (void)draw_command_bar(&*text, bar, layout, 2);
    });
    fmt::print("thinking bar at scale 2: {:.3f} ms (at most 2 ms)\n", bar_ms);

    std::string long_text;
    for (int i = 0; i < 2000; ++i) long_text += static_cast<char>('a' + i % 26);
    Canvas line = *make_canvas(400, 30);
    draw_text(&*text, line, long_text, 0, 0, 370, 1, 14, 0xFFF7F8F2, true);  // glyphs rendered once
    const double text_ms =
        median_ms(20, [&] { draw_text(&*text, line, long_text, 0, 0, 370, 1, 14, 0xFFF7F8F2, true); });
    fmt::print("2000 graphemes cut to one 370 DIP line: {:.3f} ms (at most 5 ms)\n", text_ms);
  }

  OrbPart orb;
  orb.kind = 4;
  for (int i = 9; i >= 0; --i) orb.trail.push_back({-i * 6, -i * 3});
  const double orb_ms = median_ms(50, [&] { (void)draw_status_orb(orb, 2); });
  fmt::print("working orb with its trail at scale 2: {:.3f} ms (at most 2 ms)\n", orb_ms);
  return 0;
}

// The whole road of a screen picture on the real desktop: capture the primary
// monitor, shrink it and encode it, for the picture sizes brains are sent.
// Each figure is the median of 20 runs on one thread. The desktop shows a
// window full of text beside flat areas while it is measured, so the picture
// is screen-like rather than empty. Only the Windows build measures; under
// Wine it runs through scripts/bench --wine.
#ifdef _WIN32
#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "jpeg.h"
#include "text_window.h"

namespace {

using sorvel::bench::median;
using sorvel::bench::ms_since;

using sorvel::ScreenCapture;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

}  // namespace

int main() {
  auto desktop = sorvel::bench::show_desktop("capture");
  if (!desktop) return 1;
  const sorvel::Platform& platform = *desktop->platform;
  const sorvel::MonitorInfo& monitor = desktop->monitor;

  for (std::uint32_t longest_side : {1568u, 1024u}) {
    const sorvel::PictureSize size =
        sorvel::screenshot_size(monitor.rect.width, monitor.rect.height, longest_side);
    std::vector<double> capture, shrink, encode, total;
    std::size_t bytes = 0;
    for (int run = -2; run < kRuns; ++run) {  // two runs to warm up
      const auto t0 = Clock::now();
      auto shot = platform.capture_screen(monitor);
      const double c = ms_since(t0);
      if (!shot) {
        std::fprintf(stderr, "capture: %s\n", shot.error().c_str());
        return 1;
      }
      const auto t1 = Clock::now();
      const auto bgr = sorvel::shrink_capture(*shot, size);
      const double s = ms_since(t1);
      const auto t2 = Clock::now();
      auto jpeg = sorvel::encode_jpeg_bgr(bgr, size.width, size.height);
      const double e = ms_since(t2);
      if (!jpeg) {
        std::fprintf(stderr, "capture: %s\n", jpeg.error().c_str());
        return 1;
      }
      bytes = jpeg->size();
      if (run < 0) continue;
      capture.push_back(c);
      shrink.push_back(s);
      encode.push_back(e);
      total.push_back(c + s + e);
    }
    const double all = median(total);
    const double c = median(capture), s = median(shrink), e = median(encode);
    const double parts = c + s + e;
    fmt::print(
        "capture+shrink+encode {}x{} to {} ({}x{}): {:.2f} ms median of {} (capture {:.2f} ms {:.0f}%, "
        "shrink {:.2f} ms {:.0f}%, encode {:.2f} ms {:.0f}%), {} bytes\n",
        monitor.rect.width, monitor.rect.height, longest_side, size.width, size.height, all, kRuns, c,
        100 * c / parts, s, 100 * s / parts, e, 100 * e / parts, bytes);
  }
  return 0;
}

#else
// The portable build has no screen to capture; this program measures only in
// the Windows build.
int main() {
  return 0;
}
#endif

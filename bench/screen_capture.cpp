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
#include "system/windows/windows_platform.h"

namespace {

using sorvel::bench::median;
using sorvel::bench::ms_since;

using sorvel::ScreenCapture;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;

// A window over the left two thirds of the monitor holding lines of text, on
// a thread of its own that keeps it painted.
class TextWindow {
 public:
  explicit TextWindow(const sorvel::ScreenRect& monitor) {
    thread_ = std::thread([this, monitor] { run(monitor); });
    while (!ready_.load()) Sleep(5);
  }
  ~TextWindow() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
      DestroyWindow(w);
      return 0;
    }
    if (msg == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
  }

  void run(const sorvel::ScreenRect& m) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(0, 95, 184));
    wc.lpszClassName = L"SorvelBenchText";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Sorvel bench", WS_POPUP, m.x, m.y,
                              m.width * 2 / 3, m.height, nullptr, nullptr, wc.hInstance, nullptr);
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 40, m.width * 2 / 3,
                                m.height - 40, window_, nullptr, wc.hInstance, nullptr);
    std::wstring text;
    for (int i = 1; i <= 80; ++i)
      text += L"Line " + std::to_wstring(i) +
              L": the quick brown fox jumps over the lazy dog, 0123456789, (brackets) and [marks] = 42;\r\n";
    SetWindowTextW(edit, text.c_str());
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    ready_ = true;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    window_ = nullptr;
  }

  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND window_ = nullptr;
};

}  // namespace

int main() {
  sorvel::PlatformPtr platform = sorvel::make_windows_platform();
  auto monitors = platform->monitors();
  if (!monitors) {
    std::fprintf(stderr, "capture: %s\n", monitors.error().c_str());
    return 1;
  }
  const sorvel::MonitorInfo monitor = monitors->front();
  TextWindow shown(monitor.rect);
  Sleep(500);  // let the window paint

  for (std::uint32_t longest_side : {1568u, 1024u}) {
    const sorvel::PictureSize size =
        sorvel::screenshot_size(monitor.rect.width, monitor.rect.height, longest_side);
    std::vector<double> capture, shrink, encode, total;
    std::size_t bytes = 0;
    for (int run = -2; run < kRuns; ++run) {  // two runs to warm up
      const auto t0 = Clock::now();
      auto shot = platform->capture_screen(monitor);
      const double c = ms_since(t0);
      if (!shot) {
        std::fprintf(stderr, "capture: %s\n", shot.error().c_str());
        return 1;
      }
      const auto t1 = Clock::now();
      const std::vector<std::uint8_t> bgr = sorvel::shrink_capture(*shot, size);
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

// What an idle Sorvel costs: `sorvel start` left alone for 30 s after its
// start-up, the processor time of sorvel.exe and of the wineserver serving it
// as a share of one core, and sorvel.exe's resident memory at the end. The
// start-up itself (the first frames make the drawing device and draw every
// face once, seconds of work under Wine) is its own figure, so it does not
// leak into the idle one. Then, in the same Wine session, what Wine itself
// asks of any such program: a bare loop of this program's own (a copy of it
// started with --baseline) that shows one layered window and every 16 ms
// makes the calls an idle pass of Sorvel's UI loop makes (the message pump,
// one read of the pointer, the animation setting, the same sleep), beside the
// two timed waits an idle Sorvel keeps on other threads, measured as long;
// and a second bare loop that also repaints its window whenever the idle
// face's sway or blink changes, which Sorvel's face must do to show them.
// The goal is on the second, as no idle Sorvel can do without those
// repaints, measured while Sorvel still runs, both over the same span: the
// machine's drift between spans a minute apart is larger than the difference
// measured. Each baseline is then measured again alone once Sorvel has ended,
// with the wineserver to itself, and compared with Sorvel alone. Only the
// Windows build measures, through scripts/bench --wine.
//
// The shares come from the run time Linux keeps for every thread (schedstat,
// in nanoseconds; the 10 ms ticks where it keeps none), and each is split by
// thread. Found so: an idle Sorvel's UI thread wakes as often and makes the
// same system calls as the repainting loop (a relay trace and strace of
// both); beside it only two of its threads wake while it is idle, the timers
// thread (a 250 ms pass) and the window watchdog (its wait for work looks at
// the stop flag every 2 s, three wake-ups under Wine), both kept by the
// baselines too; Direct2D's renderer threads (wined3d_cs and Mesa's
// llvmpipe-N) run only while a face picture that is not kept yet is drawn,
// which in the first minute is each new blink.
#ifdef _WIN32
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "system/windows/windows_platform.h"
#include "ui/frame.h"
#include "wine_app.h"

namespace {

using namespace sorvel;
using namespace sorvel::bench;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleTime = std::chrono::seconds(30);
constexpr auto kStartLimit = std::chrono::seconds(60);
// The start-up has settled once a span this long used less than this share
// of a core; one that never settles is measured after the limit anyway.
constexpr auto kSettleSpan = std::chrono::seconds(2);
constexpr double kSettledShare = 10.0;
constexpr auto kSettleLimit = std::chrono::seconds(60);

int complain(const std::string& why) {
  std::fprintf(stderr, "idle app: %s\n", why.c_str());
  return 1;
}

// Run time and wake-ups of one Linux thread so far, from its schedstat.
struct ThreadTime {
  std::string name;
  std::uint64_t run_ns = 0;
  std::uint64_t runs = 0;
};
using ThreadTimes = std::map<std::uint32_t, ThreadTime>;

// Every thread of a Linux process, by thread id; empty where Linux keeps no
// schedstat.
ThreadTimes thread_times(std::uint32_t pid) {
  ThreadTimes out;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(proc_root() / std::to_wstring(pid) / L"task", ec)) {
    const std::wstring id = entry.path().filename().wstring();
    if (id.empty() || id.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const auto stat = read_whole_file(entry.path() / L"schedstat");
    if (!stat) continue;
    unsigned long long run = 0, waited = 0, runs = 0;
    if (std::sscanf(stat->c_str(), "%llu %llu %llu", &run, &waited, &runs) != 3) continue;
    std::string name = "?";
    if (const auto comm = read_whole_file(entry.path() / L"comm")) name = comm->substr(0, comm->find('\n'));
    out[static_cast<std::uint32_t>(std::stoul(id))] = ThreadTime{std::move(name), run, runs};
  }
  return out;
}

// What one thread spent between two readings `seconds` apart: a share of one
// core and wake-ups a second. A thread born in between counts from nothing.
struct ThreadSpan {
  std::uint32_t id = 0;
  std::string name;
  double share = 0;
  double wakeups = 0;
};

std::vector<ThreadSpan> thread_spans(const ThreadTimes& before, const ThreadTimes& after, double seconds) {
  std::vector<ThreadSpan> out;
  for (const auto& [id, now] : after) {
    const auto was = before.find(id);
    const ThreadTime from = was != before.end() ? was->second : ThreadTime{};
    out.push_back(ThreadSpan{id, now.name,
                             100.0 * static_cast<double>(now.run_ns - from.run_ns) / 1e9 / seconds,
                             static_cast<double>(now.runs - from.runs) / seconds});
  }
  return out;
}

double total_share(const std::vector<ThreadSpan>& spans) {
  double sum = 0;
  for (const ThreadSpan& s : spans) sum += s.share;
  return sum;
}

// One line splitting a process's share by thread: its first thread (the one
// that runs the UI loop, in Sorvel as in the baselines), Direct2D's renderer
// threads (wined3d's command thread and Mesa's llvmpipe ones), and the rest,
// with those of them that woke at least once a second.
void print_thread_split(const std::string& what, std::uint32_t pid, const std::vector<ThreadSpan>& spans) {
  ThreadSpan first;
  double renderer = 0, renderer_wakeups = 0, rest = 0;
  int renderers = 0, others = 0;
  std::vector<ThreadSpan> waking;
  for (const ThreadSpan& s : spans) {
    if (s.id == pid) {
      first = s;
    } else if (s.name.starts_with("wined3d") || s.name.starts_with("llvmpipe")) {
      renderer += s.share;
      renderer_wakeups += s.wakeups;
      ++renderers;
    } else {
      rest += s.share;
      ++others;
      if (s.wakeups >= 1) waking.push_back(s);
    }
  }
  std::sort(waking.begin(), waking.end(),
            [](const ThreadSpan& a, const ThreadSpan& b) { return a.share > b.share; });
  std::string line = fmt::format(
      "idle app, {} by thread (run time from schedstat): its first thread, the loop's, "
      "{:.3f} % of a core at {:.1f} wake-ups a second",
      what, first.share, first.wakeups);
  if (renderers > 0)
    line += fmt::format("; Direct2D's renderer threads ({}) {:.3f} % at {:.1f} wake-ups a second", renderers,
                        renderer, renderer_wakeups);
  line += fmt::format("; its {} other threads {:.3f} %", others, rest);
  for (std::size_t i = 0; i < waking.size() && i < 4; ++i)
    line += fmt::format("{} {:.3f} % at {:.1f} wake-ups a second", i == 0 ? ", of them" : ",",
                        waking[i].share, waking[i].wakeups);
  line += fmt::format("; all together {:.3f} %\n", total_share(spans));
  std::printf("%s", line.c_str());
}

// The baseline never outlives the benchmark by much, should it be left behind.
constexpr auto kBaselineLimit = std::chrono::seconds(120);
constexpr auto kBaselineSettle = std::chrono::seconds(2);
constexpr std::string_view kBaselineName = "idle_baseline";

// The baseline's one window: a face-sized layered window, as Sorvel's idle
// face is, with its picture's bitmap kept for the repaints.
struct BaselineWindow {
  static constexpr int width = 124, height = 120;
  HWND window = nullptr;
  HDC memory = nullptr;
  std::uint32_t* pixels = nullptr;
};

// Puts a new picture on the window the way every repaint of a layered face
// must: into the kept bitmap, then UpdateLayeredWindow.
bool repaint_baseline(const BaselineWindow& w, std::uint32_t colour) {
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  GdiFlush();
  for (int i = 0; i < BaselineWindow::width * BaselineWindow::height; ++i) w.pixels[i] = colour;
  POINT from{0, 0}, at{100, 100};
  SIZE size{BaselineWindow::width, BaselineWindow::height};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const bool updated =
      UpdateLayeredWindow(w.window, screen, &at, &size, w.memory, &from, 0, &blend, ULW_ALPHA);
  ReleaseDC(nullptr, screen);
  return updated;
}

std::optional<BaselineWindow> show_baseline_window() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SorvelBenchIdleBaseline";
  RegisterClassW(&wc);
  BaselineWindow w;
  w.window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                             wc.lpszClassName, L"", WS_POPUP, 100, 100, BaselineWindow::width,
                             BaselineWindow::height, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w.window) return std::nullopt;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = BaselineWindow::width;
  info.bmiHeader.biHeight = -BaselineWindow::height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  w.memory = CreateCompatibleDC(screen);
  HBITMAP picture = w.memory ? CreateDIBSection(w.memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!picture || !bits) return std::nullopt;
  // Kept selected for the program's life, as Sorvel keeps its faces' bitmaps.
  SelectObject(w.memory, picture);
  w.pixels = static_cast<std::uint32_t*>(bits);
  // Premultiplied half-covered grey.
  if (!repaint_baseline(w, 0x80404040u)) return std::nullopt;
  ShowWindow(w.window, SW_SHOWNOACTIVATE);
  return w;
}

// What an idle pass makes: it pumps its messages, reads the pointer once (the
// hover and the eyes follow it), asks whether animations are on and sleeps
// 16 ms; with `repaints`, each time the idle sway or blink changes the face's
// look the window takes a new picture too. Beside it run the two timed waits
// an idle Sorvel keeps on other threads, which its promises need: the timers
// thread's pass every 250 ms, and the window watchdog's wait for work to
// begin, which looks at its stop flag every 2 s.
int run_baseline(bool repaints) {
  const WindowsPlatform platform;
  const std::optional<BaselineWindow> window = show_baseline_window();
  if (!window) return complain("the baseline's window was not made.");
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable work_began;
  std::thread timers([&] {
    while (!stop.load()) platform.sleep(std::chrono::milliseconds(250));
  });
  std::thread watch([&] {
    std::unique_lock g(lock);
    while (!stop.load()) work_began.wait_for(g, std::chrono::seconds(2));
  });
  const auto start = Clock::now();
  const auto end = start + kBaselineLimit;
  IdleLook shown = idle_look(0);
  for (auto now = start; now < end; now = Clock::now()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    (void)platform.cursor_position();
    if (platform.animations_enabled() && repaints) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      if (const IdleLook look = idle_look(ms); look != shown) {
        shown = look;
        (void)repaint_baseline(*window,
                               0x80404040u + static_cast<std::uint32_t>(look.sway + 3 + look.blink * 8));
      }
    }
    platform.sleep(std::chrono::milliseconds(16));
  }
  stop.store(true);
  timers.join();
  watch.join();
  return 0;
}

// Processor shares of a process and its wineserver over a span, and the
// process's threads.
struct Shares {
  double app = 0;
  double server = 0;
  std::uint32_t pid = 0;
  std::vector<ThreadSpan> threads;  // empty where Linux keeps no schedstat
};

// The shares of each process over the same `span` from now: from
// schedstat's nanoseconds where Linux keeps them, else from the 10 ms ticks
// (a 30 s span of about 1 % of a core is some 30 ticks, so one tick more or
// less moves it by 3 %). Processes of one Wine session share its wineserver,
// so each gets the same server share. None when the figures cannot be read.
std::optional<std::vector<Shares>> measure_spans(const std::vector<const WineProcesses*>& processes,
                                                 std::chrono::seconds span) {
  const auto prefix = env_var("WINEPREFIX");
  // 0 where it is not found: no schedstat is read then.
  const std::uint32_t server = prefix ? find_process("wineserver", *prefix).value_or(0) : 0;
  struct Reading {
    std::optional<WineProcesses::Ticks> ticks;
    ThreadTimes app;
  };
  const auto read_all = [&] {
    std::vector<Reading> out;
    for (const WineProcesses* p : processes) out.push_back(Reading{p->ticks(), thread_times(p->app_pid())});
    return out;
  };
  const std::vector<Reading> before = read_all();
  const ThreadTimes server_before = server != 0 ? thread_times(server) : ThreadTimes{};
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const std::vector<Reading> after = read_all();
  const ThreadTimes server_after = server != 0 ? thread_times(server) : ThreadTimes{};
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<Shares> out;
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const Reading& b = before[i];
    const Reading& a = after[i];
    if (!b.ticks || !a.ticks) return std::nullopt;
    Shares shares;
    shares.pid = processes[i]->app_pid();
    if (!b.app.empty() && !a.app.empty() && !server_before.empty() && !server_after.empty()) {
      shares.threads = thread_spans(b.app, a.app, seconds);
      shares.app = total_share(shares.threads);
      shares.server = total_share(thread_spans(server_before, server_after, seconds));
    } else {
      shares.app = WineProcesses::share(b.ticks->app, a.ticks->app, seconds);
      shares.server = WineProcesses::share(b.ticks->server, a.ticks->server, seconds);
    }
    out.push_back(std::move(shares));
  }
  return out;
}

std::optional<Shares> measure_span(const WineProcesses& processes, std::chrono::seconds span) {
  auto all = measure_spans({&processes}, span);
  if (!all) return std::nullopt;
  return std::move(all->front());
}

// A running copy of this program as one of the baselines, ended with the
// object.
class Baseline {
 public:
  static std::optional<Baseline> start(const std::filesystem::path& folder, bool repaints) {
    const auto program = own_program_path();
    if (!program) {
      complain("the benchmark does not know where it is.");
      return std::nullopt;
    }
    const std::filesystem::path copy =
        folder / (std::wstring(kBaselineName.begin(), kBaselineName.end()) + L".exe");
    std::error_code ec;
    std::filesystem::copy_file(*program, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      complain("the baseline program could not be copied.");
      return std::nullopt;
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + copy.wstring() + (repaints ? L"\" --baseline-repaints" : L"\" --baseline");
    if (!CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      complain("the baseline did not start.");
      return std::nullopt;
    }
    Baseline started(pi.hProcess, pi.hThread);
    std::this_thread::sleep_for(kBaselineSettle);
    auto processes = WineProcesses::find("idle app, baseline", kBaselineName);
    if (!processes) return std::nullopt;
    started.processes_ = *processes;
    return started;
  }
  Baseline(Baseline&&) noexcept = default;
  Baseline& operator=(Baseline&&) noexcept = default;
  ~Baseline() {
    if (!process_) return;
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 10000);
  }

  const WineProcesses& processes() const { return *processes_; }
  // Whether it still runs: one that ended early measured nothing.
  bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

 private:
  Baseline(HANDLE process, HANDLE thread) : process_(process), thread_(thread) {}
  UniqueHandle process_;
  UniqueHandle thread_;
  std::optional<WineProcesses> processes_;
};

std::optional<Shares> measure_baseline(const std::filesystem::path& folder, bool repaints) {
  auto baseline = Baseline::start(folder, repaints);
  if (!baseline) return std::nullopt;
  const auto shares = measure_span(baseline->processes(), kIdleTime);
  if (!shares || !baseline->running()) {
    complain("the baseline's process figures could not be read.");
    return std::nullopt;
  }
  return shares;
}

int measure() {
  BenchSorvel app;
  if (auto started = app.start(L"start"); !started) return complain(started.error());
  const auto launched = Clock::now();
  if (auto started = app.wait_for_start(kStartLimit); !started) return complain(started.error());
  // The door file is written before the UI loop, so its first frames are
  // still to come.
  const auto processes = WineProcesses::find("idle app");
  if (!processes) return 1;
  auto before = processes->ticks();
  if (!before) return complain("the process figures could not be read.");
  const auto settle_end = Clock::now() + kSettleLimit;
  for (;;) {
    const auto span_start = Clock::now();
    std::this_thread::sleep_for(kSettleSpan);
    const auto now = processes->ticks();
    if (!now) return complain("the process figures could not be read.");
    const double span = std::chrono::duration<double>(Clock::now() - span_start).count();
    const bool quiet = WineProcesses::share(before->app, now->app, span) < kSettledShare;
    before = now;
    if (quiet || Clock::now() >= settle_end) break;
  }
  const double start_seconds = std::chrono::duration<double>(Clock::now() - launched).count();
  std::printf("%s", fmt::format("idle app, start-up of sorvel start until it settled: {:.1f} s of processor "
                                "time in {:.1f} s\n",
                                static_cast<double>(before->app) / kTicksPerSecond, start_seconds)
                        .c_str());

  const auto idle = measure_span(*processes, kIdleTime);
  const auto memory = resident_mb(processes->app_pid());
  if (!idle || !memory) return complain("the process figures could not be read.");

  const double app_share = idle->app;
  const double server_share = idle->server;
  std::printf("%s",
              fmt::format("idle app, sorvel start left alone for {:.0f} s: sorvel.exe {:.2f} % of a core, "
                          "its wineserver {:.2f} %, together {:.2f} % (goal: at most 1 %)\n",
                          std::chrono::duration<double>(kIdleTime).count(), app_share, server_share,
                          app_share + server_share)
                  .c_str());
  if (!idle->threads.empty()) print_thread_split("sorvel.exe", idle->pid, idle->threads);
  std::printf(
      "%s", fmt::format("idle app, resident memory of sorvel.exe: {:.1f} MB (goal: at most 60 MB)\n", *memory)
                .c_str());
  std::fflush(stdout);

  // The goal's comparison: Sorvel and the loop that repaints, running at once
  // and measured over the same span. Apart, a minute between them, the same
  // program's share moves by up to a third on a machine whose load or memory
  // changes, more than the difference measured; at once, whatever the
  // machine does falls on both. The sway and the blink are what the person
  // sees of an idle Sorvel, so no idle Sorvel can do without those repaints,
  // and its UI thread makes the same calls as this loop. Their wineserver is
  // one, so its share is left to the figures apart below.
  {
    auto beside = Baseline::start(app.folder(), true);
    if (!beside) return 1;
    const auto both = measure_spans({&*processes, &beside->processes()}, kIdleTime);
    if (!both || !beside->running()) return complain("the process figures side by side could not be read.");
    const Shares& own = (*both)[0];
    const Shares& loop = (*both)[1];
    std::printf("%s",
                fmt::format("idle app, side by side for {:.0f} s (sorvel start and the loop repainting its "
                            "window whenever the idle face's sway or blink changes, as the face must, "
                            "running at once): sorvel.exe {:.2f} % of a core, the loop {:.2f} %: "
                            "sorvel.exe {:.2f} times the loop (goal: at most 1.25 times)\n",
                            std::chrono::duration<double>(kIdleTime).count(), own.app, loop.app,
                            loop.app > 0 ? own.app / loop.app : 0.0)
                    .c_str());
    if (!own.threads.empty()) print_thread_split("side by side, sorvel.exe", own.pid, own.threads);
    if (!loop.threads.empty()) print_thread_split("side by side, the loop", loop.pid, loop.threads);
    std::fflush(stdout);
  }

  // Apart, each with the wineserver to itself: the baselines run once Sorvel
  // has ended.
  app.stop();
  const double both = app_share + server_share;
  const auto report = [&](const char* what, const Shares& baseline) {
    const double baseline_both = baseline.app + baseline.server;
    std::printf("%s",
                fmt::format("idle app, baseline ({}) for {:.0f} s after Sorvel ended: its process {:.2f} % "
                            "of a core, its wineserver {:.2f} %, together {:.2f} %\n",
                            what, std::chrono::duration<double>(kIdleTime).count(), baseline.app,
                            baseline.server, baseline_both)
                    .c_str());
    std::printf("%s", fmt::format("idle app, idle Sorvel alone against the baseline alone after it ({}): "
                                  "sorvel.exe {:.2f} times, with the wineservers {:.2f} times\n",
                                  what, baseline.app > 0 ? app_share / baseline.app : 0.0,
                                  baseline_both > 0 ? both / baseline_both : 0.0)
                          .c_str());
    if (!baseline.threads.empty()) print_thread_split("its process", baseline.pid, baseline.threads);
    std::fflush(stdout);
  };
  const auto bare = measure_baseline(app.folder(), false);
  if (!bare) return 1;
  report(
      "a bare 16 ms loop making the idle pass's window and pointer calls, beside the timers' and the "
      "watchdog's timed waits",
      *bare);
  const auto repainting = measure_baseline(app.folder(), true);
  if (!repainting) return 1;
  report("the same loop repainting its window whenever the idle face's sway or blink changes", *repainting);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--baseline") == 0) return run_baseline(false);
  if (argc > 1 && std::strcmp(argv[1], "--baseline-repaints") == 0) return run_baseline(true);
  return measure();
}
#else
// The portable build has no Wine processes to measure; this program measures
// only in the Windows build.
int main() {
  return 0;
}
#endif

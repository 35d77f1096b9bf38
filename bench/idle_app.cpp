// What an idle Sorvel costs: `sorvel start` left alone for 30 s after its
// start-up, the processor time of sorvel.exe and of the wineserver serving it
// as a share of one core, and sorvel.exe's resident memory at the end. The
// start-up itself (the first frames make the drawing device and draw every
// face once, seconds of work under Wine) is its own figure, so it does not
// leak into the idle one. Only the Windows build measures, through
// scripts/bench --wine.
#ifdef _WIN32
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kIdleTime);
  const auto after = processes->ticks();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto memory = resident_mb(processes->app_pid());
  if (!before || !after || !memory) return complain("the process figures could not be read.");

  const double app_share = WineProcesses::share(before->app, after->app, seconds);
  const double server_share = WineProcesses::share(before->server, after->server, seconds);
  std::printf("%s",
              fmt::format("idle app, sorvel start left alone for {:.0f} s: sorvel.exe {:.2f} % of a core, "
                          "its wineserver {:.2f} %, together {:.2f} % (goal: at most 1 %)\n",
                          seconds, app_share, server_share, app_share + server_share)
                  .c_str());
  std::printf(
      "%s", fmt::format("idle app, resident memory of sorvel.exe: {:.1f} MB (goal: at most 60 MB)\n", *memory)
                .c_str());
  return 0;
}

}  // namespace

int main() {
  return measure();
}
#else
// The portable build has no Wine processes to measure; this program measures
// only in the Windows build.
int main() {
  return 0;
}
#endif

// What open windows cost: `sorvel app` left alone and polled by two clients
// that each ask for the state every 400 ms, as two open window pages do, in
// three turns of 10 s each; then 1000 polls back to back. The figures are the
// processor time of sorvel.exe and of the wineserver serving it, as a share
// of one core, and the work the polls add, per poll. The clients are this program's threads, so the
// wineserver's share holds their side of the sockets too. Edge is our stand-in, in a Program Files of the
// benchmark's own; only the Windows build measures, through scripts/bench --wine.
#ifdef _WIN32
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "system/sockets.h"
#include "wine_app.h"

namespace {

using namespace sorvel;
using namespace sorvel::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr auto kStretch = std::chrono::milliseconds(10s);
constexpr auto kEvery = 400ms;
constexpr int kBurst = 1000;
constexpr int kClients = 2;
constexpr auto kStartLimit = 120s;

int complain(const std::string& why) {
  std::fprintf(stderr, "polled app: %s\n", why.c_str());
  return 1;
}

struct Reply {
  std::string status;  // the status line; empty when nothing came
  std::string body;
};

Reply ask_page(std::uint16_t port, const std::string& path) {
  auto s = connect_loopback(port, 5s);
  if (!s) return {};
  (*s)->set_read_limit(10s);
  if (!(*s)->write_all(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", path, port))) return {};
  std::string all;
  for (std::string chunk; !(chunk = (*s)->read_some(65536)).empty();) all += chunk;
  const std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  return {all.substr(0, all.find("\r\n")), all.substr(end + 4)};
}

// The address the app gave Edge, from the stand-in's record of its arguments.
std::optional<std::pair<std::uint16_t, std::string>> edge_address(const std::filesystem::path& records) {
  static const std::regex app("arg --app=http://127\\.0\\.0\\.1:([0-9]+)/([0-9a-f]{32})");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(records, ec)) {
    auto text = read_whole_file(entry.path());
    std::smatch found;
    if (text && std::regex_search(*text, found, app))
      return std::pair{static_cast<std::uint16_t>(std::stoi(found[1])), std::string(found[2])};
  }
  return std::nullopt;
}

// Ends the Edge stand-ins the app started, by the process ids they recorded,
// should the app's end not have taken them along.
void end_edges(const std::filesystem::path& records) {
  static const std::regex pid("^pid ([0-9]+)");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(records, ec)) {
    auto text = read_whole_file(entry.path());
    std::smatch found;
    if (!text || !std::regex_search(*text, found, pid)) continue;
    const UniqueHandle edge(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(found[1]))));
    if (edge) TerminateProcess(edge.get(), 1);
  }
}

// Processor time spent over one or more stretches, in ticks, and how long
// they lasted.
struct Spent {
  double app = 0;
  double server = 0;
  double seconds = 0;

  double app_share() const { return 100.0 * app / kTicksPerSecond / seconds; }
  double server_share() const { return 100.0 * server / kTicksPerSecond / seconds; }
};

// Runs `during` and adds the processes' time over it to `spent`; false when
// it cannot be read.
template <class During>
bool measured(const WineProcesses& processes, Spent& spent, During during) {
  const auto before = processes.ticks();
  const auto t0 = Clock::now();
  during();
  const auto after = processes.ticks();
  if (!before || !after) return false;
  spent.app += static_cast<double>(after->app - before->app);
  spent.server += static_cast<double>(after->server - before->server);
  spent.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  return true;
}

struct Polls {
  std::atomic<int> answered{0};
  std::atomic<int> unanswered{0};
};

// The clients, each on a thread of its own, ask `count` times in all; with
// `every`, each asks once a period for `length`, out of step with the other
// as two pages opened apart are.
void poll(std::uint16_t port, const std::string& state, Polls& polls, std::chrono::milliseconds every,
          std::chrono::milliseconds length, int count) {
  const auto start = Clock::now();
  std::vector<std::jthread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      for (int n = 0; n < count / kClients; ++n) {
        if (every > 0ms) {
          const auto next = start + every * i / kClients + every * n;
          if (next >= start + length) return;
          std::this_thread::sleep_until(next);
        }
        (ask_page(port, state).status == "HTTP/1.1 200 OK" ? polls.answered : polls.unanswered)++;
      }
    });
  }
}

int measure(BenchSorvel& app, const std::filesystem::path& records) {
  if (auto started = app.start(L"app"); !started) return complain(started.error());
  if (auto started = app.wait_for_start(kStartLimit); !started) return complain(started.error());

  std::optional<std::pair<std::uint16_t, std::string>> address;
  for (const auto until = Clock::now() + kStartLimit; !(address = edge_address(records));) {
    if (app.ended() || Clock::now() > until) return complain("the app opened no window page.");
    std::this_thread::sleep_for(50ms);
  }
  const std::uint16_t port = address->first;
  const Reply page = ask_page(port, "/" + address->second);
  std::smatch base;
  if (page.status != "HTTP/1.1 200 OK" || !std::regex_search(page.body, base, std::regex("/([0-9a-f]{32})/")))
    return complain("the window page was not served by its key.");
  const std::string state = fmt::format("/{}/state?after=0", base[1].str());
  for (const auto until = Clock::now() + kStartLimit; ask_page(port, state).status != "HTTP/1.1 200 OK";) {
    if (app.ended() || Clock::now() > until) return complain("the state poll was never answered.");
    std::this_thread::sleep_for(100ms);
  }
  // What the start left running settles before either phase is taken.
  std::this_thread::sleep_for(2s);

  const auto processes = WineProcesses::find("polled app");
  if (!processes) return 1;
  // The app's own background work varies more from one stretch to the next
  // than the polls cost, so idle and polled stretches take turns, and the
  // work a poll is taken from polls asked back to back, beside the idle rate.
  Spent idle, polled, burst;
  Polls slow, fast;
  bool read = true;
  for (int round = 0; round < kRounds; ++round) {
    read = read && measured(*processes, idle, [] { std::this_thread::sleep_for(kStretch); });
    read = read && measured(*processes, polled, [&] { poll(port, state, slow, kEvery, kStretch, 1 << 30); });
  }
  read = read && measured(*processes, burst, [&] { poll(port, state, fast, 0ms, 0ms, kBurst); });
  if (!read) return complain("the process figures could not be read.");

  const double app_added = polled.app_share() - idle.app_share();
  const double server_added = polled.server_share() - idle.server_share();
  fmt::print(
      "polled app, sorvel app left alone for {:.0f} s: sorvel.exe {:.2f} % of a core, its wineserver "
      "{:.2f} %\n",
      idle.seconds, idle.app_share(), idle.server_share());
  fmt::print(
      "polled app, polled every {} ms by {} clients for {:.0f} s ({} polls, {} unanswered): sorvel.exe "
      "{:.2f} % of a core, its wineserver {:.2f} %; the polls add {:.2f} % and {:.2f} %, together {:.2f} % "
      "(goal: at most 1 %)\n",
      kEvery.count(), kClients, polled.seconds, slow.answered.load(), slow.unanswered.load(),
      polled.app_share(), polled.server_share(), app_added, server_added, app_added + server_added);
  if (fast.answered > 0) {
    // The burst's ticks less what the app spends idle over as long, in
    // milliseconds a poll.
    const auto per_poll = [&](double ticks, double idle_share) {
      const double idle_ticks = idle_share / 100 * kTicksPerSecond * burst.seconds;
      return (ticks - idle_ticks) / kTicksPerSecond * 1000 / fast.answered;
    };
    const double app_poll = per_poll(burst.app, idle.app_share());
    const double both_poll = app_poll + per_poll(burst.server, idle.server_share());
    const double per_second = 1000.0 / static_cast<double>(kEvery.count()) * kClients;
    fmt::print(
        "polled app, work a poll over {} polls back to back ({} unanswered): sorvel.exe {:.2f} ms, with "
        "its wineserver {:.2f} ms (goal: at most 2 ms); at {:.0f} polls a second that is {:.2f} % and "
        "{:.2f} % of a core\n",
        fast.answered.load(), fast.unanswered.load(), app_poll, both_poll, per_second,
        app_poll * per_second / 10, both_poll * per_second / 10);
  }
  std::fflush(stdout);
  return slow.unanswered > 0 || fast.unanswered > 0 ? complain("some polls were not answered.") : 0;
}

int run() {
  BenchSorvel app;
  if (app.folder().empty()) return complain("no temporary folder.");
  const auto program = own_program_path();
  if (!program) return complain("the benchmark does not know where it is.");
  const auto programs = app.folder() / L"Programs";
  const auto records = app.folder() / L"edge";
  const auto edge = programs / L"Microsoft" / L"Edge" / L"Application";
  std::error_code ec;
  std::filesystem::create_directories(edge, ec);
  std::filesystem::create_directories(records, ec);
  std::filesystem::copy_file(program->parent_path() / L"standin_msedge.exe", edge / L"msedge.exe", ec);
  if (ec) return complain("the Edge stand-in (standin_msedge.exe) is not beside the benchmark.");
  SetEnvironmentVariableW(L"ProgramFiles(x86)", programs.c_str());
  SetEnvironmentVariableW(L"ProgramFiles", (programs / L"none").c_str());
  SetEnvironmentVariableW(L"EDGE_STANDIN_DIR", records.c_str());
  const int status = measure(app, records);
  app.stop();
  end_edges(records);
  return status;
}

}  // namespace

int main() {
  return run();
}
#else
// The portable build has no Wine processes to measure; this program measures
// only in the Windows build.
int main() {
  return 0;
}
#endif

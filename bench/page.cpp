// The window page's state poll over loopback, as the page asks for it: 1000
// round trips with a full said-log, a brain chosen and ten local model
// folders, median and p99, first alone and then beside 16 clients that
// trickle a byte a second into the server. Each round trip is a new
// connection, as the page makes them.
#ifdef _WIN32
#include <windows.h>
#endif
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/fake_platform.h"
#include "../tests/support/shared_listener.h"
#include "app_run/records.h"
#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/local_model.h"
#include "brain/ready.h"
#include "brain_choice.h"
#include "connections.h"
#include "figures.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/env.h"
#include "system/files.h"
#include "system/search_path.h"
#include "system/sockets.h"
#include "voice/pack.h"
#include "web/setup.h"
#include "window/line_texts.h"
#include "window/server.h"
#include "window/state.h"
#include "window/state_files.h"
#include "window/views.h"

namespace {

using namespace sorvel;
using namespace std::chrono_literals;

constexpr int kPolls = 1000;
const std::string kSecret = "0123456789abcdef0123456789abcdef";

struct Page {
  explicit Page(const std::filesystem::path& data) {
    fake->roaming_dir = data / "roaming";
    fake->local_dir = data / "local";
    std::filesystem::create_directories(*fake->roaming_dir);
    std::filesystem::create_directories(*fake->local_dir);
    models = data / "models";
    for (int i = 0; i < 10; ++i) {
      const auto folder = models / path_from_utf8(fmt::format("model-{}", i));
      std::filesystem::create_directories(folder);
      (void)write_file_flushed(folder / "model.gguf", "GGUF");
    }
    (void)remember_choice(*fake, {{"brain", "claude"}, {"models_folder", path_to_utf8(models)}});
    auto view = std::make_shared<LiveView>();
    auto said = std::make_shared<SaidLog>();
    for (int i = 0; i < 250; ++i)
      said->push_said_line(i % 2 ? SaidLineKind::Sorvel : SaidLineKind::You,
                           fmt::format("Line {} of the conversation, about as long as a short answer is.", i),
                           i % 2 ? std::optional<Duration>(1500ms) : std::nullopt);
    LiveLink link(fake, view, std::make_shared<SpeechLink>(), said);
    control = std::make_shared<ControlState>(fake, link, std::make_shared<ControlEventQueue>(), false);
    server = std::make_shared<PageServer>(link);
    server->secret = kSecret;
    server->platform = fake;
    server->control = control;
    server->addon = std::make_shared<AddonLink>(control);
    server->history = std::make_shared<HistoryStore>();
    server->routines = std::make_shared<RoutineStore>();
    server->skills = std::make_shared<SkillStore>();
    server->memory = std::make_shared<MemoryStore>();
    server->answer_only = std::make_shared<std::atomic<bool>>(false);
    server->way = std::make_shared<Way>();
    server->quit = make_flag();
    server->said_log = said;
    auto made = listen_loopback();
    if (!made) return;
    listener = made->get();
    server->port = listener->port();
    thread = std::thread(serve_page_http, std::move(*made), server, PageLimits{});
  }
  ~Page() {
    if (listener) listener->close();
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<testing::FakePlatform> fake = std::make_shared<testing::FakePlatform>();
  std::filesystem::path models;
  std::shared_ptr<ControlState> control;
  std::shared_ptr<PageServer> server;
  TcpListener* listener = nullptr;
  std::thread thread;
};

// One poll's round trip in milliseconds; negative when it was not answered.
double poll_once(std::uint16_t port, const std::string& request) {
  const auto start = std::chrono::steady_clock::now();
  auto s = connect_loopback(port, 5s);
  if (!s) return -1;
  (*s)->set_read_limit(10s);
  if (!(*s)->write_all(request)) return -1;
  std::string all;
  for (std::string chunk; !(chunk = (*s)->read_some(65536)).empty();) all += chunk;
  if (!all.starts_with("HTTP/1.1 200 OK")) return -1;
  return bench::ms_since(start);
}

void report(const char* label, const std::vector<double>& times, int failed) {
  fmt::print("page: state poll {}: median {:.3f} ms, p99 {:.3f} ms over {} round trips ({} unanswered)\n",
             label, bench::median(times), bench::percentile(times, 0.99), times.size(), failed);
}

std::vector<double> polls(std::uint16_t port, int& failed) {
  const std::string request =
      fmt::format("GET /{}/state?after=0 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", kSecret, port);
  std::vector<double> times;
  failed = 0;
  for (int i = 0; i < kPolls; ++i) {
    const double t = poll_once(port, request);
    if (t < 0)
      ++failed;
    else
      times.push_back(t);
  }
  return times;
}

}  // namespace

int main() {
  const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                     path_from_utf8(fmt::format("sorvel-bench-page-{}", std::rand()));
  {
    Page page(data);
    if (!page.listener) {
      fmt::print("page: no loopback listener\n");
      return 1;
    }
    const std::uint16_t port = page.server->port;
    // What the page server's polls ask of the answers from files here.
    const PollFileAsk ask{.brains = true, .voice_files = true};
    int failed = 0;
    (void)polls(port, failed);  // warm-up
    std::vector<double> alone = polls(port, failed);
    report("alone", alone, failed);
    // The split of one poll: the reply built in the server's own code, and
    // the rest, the connection and the HTTP around it.
    std::vector<double> building;
    std::size_t body = 0;
    for (int i = 0; i < kPolls; ++i) {
      const auto start = std::chrono::steady_clock::now();
      body = page_state_json(*page.server, "after=0").body.size();
      building.push_back(bench::ms_since(start));
    }
    fmt::print("page: state poll stage building the reply: median {:.3f} ms ({} bytes)\n",
               bench::median(building), body);
    fmt::print(
        "page: state poll stage connection and HTTP: median {:.3f} ms (the round trip less the building)\n",
        bench::median(alone) - bench::median(building));
    {
      // The answers from files are kept while their folders stay unchanged:
      // the poll with nothing changed on the disk, and the poll right after
      // a change, which works them out anew. The changes: settings.toml
      // written again with the same text, as another program might, and a
      // folder made or removed in the folder above all of Sorvel's data and
      // the models, which drops every watch below it (the worst case).
      const std::filesystem::path settings = *page.fake->roaming_dir / "settings.toml";
      const std::string settings_text = read_whole_file(settings).value_or("");
      const std::filesystem::path above = data / "made-and-removed";
      struct Change {
        const char* label;
        std::function<void(int)> make;
      };
      const Change changes[] = {
          {"nothing changed on the disk", [](int) {}},
          {"right after settings.toml was written",
           [&](int) { (void)write_whole_file(settings, settings_text); }},
          {"right after a folder was made or removed above all the folders read", [&](int i) {
             std::error_code ec;
             if (i % 2)
               std::filesystem::remove(above, ec);
             else
               std::filesystem::create_directory(above, ec);
           }}};
      for (const Change& change : changes) {
        std::vector<double> times;
        int anew = 0;
        for (int i = 0; i < kPolls; ++i) {
          const auto kept = page.server->poll_files.answers(*page.fake, ask);
          change.make(i);
          // Time for the notice to reach the watch, as it has between polls.
          std::this_thread::sleep_for(2ms);
          const auto start = std::chrono::steady_clock::now();
          (void)page_state_json(*page.server, "after=0");
          times.push_back(bench::ms_since(start));
          if (page.server->poll_files.answers(*page.fake, ask) != kept) ++anew;
        }
        fmt::print(
            "page: state poll stage building the reply, {}: median {:.3f} ms ({} of {} polls worked the "
            "answers from files out anew)\n",
            change.label, bench::median(times), anew, kPolls);
      }
      std::error_code ec;
      std::filesystem::remove(above, ec);
    }
    // The building's own parts, each the same calls a poll makes.
    const Platform& platform = *page.fake;
    const auto part = [&](const char* label, const auto& work) {
      std::vector<double> times;
      for (int i = 0; i < kPolls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(bench::ms_since(start));
      }
      fmt::print("page: state poll building, part {}: median {:.3f} ms\n", label, bench::median(times));
    };
    part("the lines as kept", [&] { (void)page.server->said_texts.lines_since(page.server->said_log, 0); });
    part("the lines written anew (as every poll did before they were kept)", [&] {
      for (const SaidLine& line : page.server->said_log->said_lines_since(0)) (void)said_line_json_text(line);
    });
    const auto read_watched = [&](FolderWatch& watch) {
      const FolderReads reads(watch);
      (void)read_poll_files(platform, ask);
    };
    part("the answers from files, worked out anew", [&] { (void)read_poll_files(platform, ask); });
    part("the answers from files, their folders' watch set up and asked", [&] {
      std::unique_ptr<FolderWatch> watch = make_folder_watch();
      read_watched(*watch);
      (void)watch->changed();
    });
    {
      std::unique_ptr<FolderWatch> watch = make_folder_watch();
      read_watched(*watch);
      part(fmt::format("the answers from files: their folders' watch asked, nothing changed ({} folders)",
                       watch->count())
               .c_str(),
           [&] { (void)watch->changed(); });
      part("the answers from files, worked out anew with every folder watched already",
           [&] { read_watched(*watch); });
    }
    part("the brain list", [&] { (void)check_brain_ready(platform); });
    part("the brain list: Claude Code and Codex looked for", [&] {
      (void)find_claude_exe();
      (void)find_codex_exe();
      if (auto home = write_codex_config(platform)) (void)codex_signed_in(*home);
    });
#ifdef _WIN32
    {
      // What Wine itself takes for those looks: the same names, each asked of
      // the system bare (GetFileAttributesW), beside is_file_on_path's look
      // that the search makes.
      std::vector<std::filesystem::path> names;
      if (const auto path = env_var("PATH"))
        for (const std::string& entry : split_search_path(*path)) {
          const std::filesystem::path folder = path_from_utf8(entry);
          if (entry.empty() || !folder.is_absolute()) continue;
          for (const char* name : {"claude.exe", "codex.exe", "codex.cmd"}) names.push_back(folder / name);
        }
      if (const auto home = claude_home_folder()) names.push_back(*home / ".local" / "bin" / "claude.exe");
      std::vector<double> bare, ours;
      for (int i = 0; i < kPolls; ++i) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& name : names) (void)GetFileAttributesW(name.c_str());
        bare.push_back(bench::ms_since(start));
        start = std::chrono::steady_clock::now();
        for (const auto& name : names) (void)is_file_on_path(name);
        ours.push_back(bench::ms_since(start));
      }
      fmt::print(
          "page: state poll building, baseline: the {} names those looks ask for, asked bare of the system: "
          "median {:.3f} ms; as the search asks: {:.3f} ms ({:.2f} times)\n",
          names.size(), bench::median(bare), bench::median(ours), bench::median(ours) / bench::median(bare));
    }
#endif
    part("the brain list: the two keys", [&] {
      (void)api_key(ApiKeyKind::Claude, platform);
      (void)api_key(ApiKeyKind::Gemini, platform);
    });
    part("the brain list: one model folder's files",
         [&] { (void)find_local_model_files(page.models / "model-0"); });
    part("the settings", [&] {
      (void)read_brain_choice(platform);
      (void)read_bool_setting(platform, "add_on");
      (void)read_bool_setting(platform, "private");
      (void)read_setting(platform, "setup");
      (void)page_theme(platform);
    });
    part("the voice and add-on checks", [&] {
      (void)voice_readiness(platform);
      (void)add_on_folder(platform);
    });

    {
      // Where the connection's time goes, beside what Wine's sockets take
      // for the same round trip: a bare server of one thread that reads the
      // head and writes back the bytes of a poll's reply; the same handing
      // each connection to a pooled worker; the same also setting the time
      // limits as the page server does; and the page server itself answering
      // with that reply ready. Their polls take turns, one each, so a change
      // in the machine's load falls on all of them alike.
      const PageReply ready = page_state_json(*page.server, "after=0");
      const std::string reply = page_reply_bytes(ready);
      const auto answer_bare = [&](TcpStream& s, bool limits) {
        std::string head;
        s.set_read_limit(5s);
        while (head.find("\r\n\r\n") == std::string::npos) {
          const std::string got = s.read_some(4096);
          if (got.empty()) break;
          head += got;
          // The page server sets what is left of its limit before each read.
          if (limits && head.find("\r\n\r\n") == std::string::npos) s.set_read_limit(5s);
        }
        if (limits) s.set_write_limit(5s);
        (void)s.write_all(reply);
        s.close();
      };
      struct Server {
        const char* label;
        std::shared_ptr<TcpListener> listener;
        std::uint16_t port = 0;
        std::thread thread;
        std::vector<double> times;
        int failed = 0;
      };
      Server servers[4] = {{"a bare loopback server writing the same reply"},
                           {"the same, each connection handed to a pooled worker"},
                           {"the same, with the time limits set as the page server sets them"},
                           {"the page server answering with the same reply ready"}};
      bool all_listening = true;
      for (int i = 0; i < 4; ++i) {
        auto made = listen_loopback();
        if (!made) {
          all_listening = false;
          break;
        }
        Server& server = servers[i];
        server.listener = std::shared_ptr<TcpListener>(std::move(*made));
        server.port = server.listener->port();
        std::shared_ptr<TcpListener> l = server.listener;
        if (i == 0) {
          server.thread = std::thread([&answer_bare, l] {
            while (auto s = l->accept()) answer_bare(*s, false);
          });
        } else if (i < 3) {
          const bool limits = i == 2;
          server.thread = std::thread([&answer_bare, l, limits] {
            ConnectionThreads threads;
            serve_connections(*l, threads, [&answer_bare, limits](const std::shared_ptr<TcpStream>& s) {
              return std::function<void()>([&answer_bare, s, limits] { answer_bare(*s, limits); });
            });
          });
        } else {
          server.thread = std::thread([&ready, l] {
            serve_page_connections(std::make_unique<testing::SharedListener>(l),
                                   [&ready](const PageRequest&) { return ready; });
          });
        }
      }
      if (all_listening) {
        std::vector<std::string> requests;
        for (const Server& server : servers)
          requests.push_back(fmt::format("GET /{}/state?after=0 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n",
                                         kSecret, server.port));
        for (int i = 0; i < kPolls; ++i)
          for (int k = 0; k < 4; ++k) {
            const double t = poll_once(servers[k].port, requests[static_cast<std::size_t>(k)]);
            if (t < 0)
              ++servers[k].failed;
            else
              servers[k].times.push_back(t);
          }
        const double bare = bench::median(servers[0].times);
        for (int k = 1; k < 4; ++k)
          fmt::print(
              "page: state poll connection stage, {}: median {:.3f} ms ({} unanswered), {:+.3f} ms on the "
              "bare server\n",
              servers[k].label, bench::median(servers[k].times), servers[k].failed,
              bench::median(servers[k].times) - bare);
        fmt::print(
            "page: state poll baseline: {}: median {:.3f} ms ({} unanswered); the page server's "
            "connection and HTTP are {:.2f} times that\n",
            servers[0].label, bare, servers[0].failed, bench::median(servers[3].times) / bare);
      }
      for (Server& server : servers) {
        if (server.listener) server.listener->close();
        if (server.thread.joinable()) server.thread.join();
      }
    }

    {
      // The building as it runs inside a poll, between the socket calls,
      // timed in the page server itself: the round trip less this is the
      // connection's own share.
      std::vector<double> inside;
      auto made = listen_loopback();
      if (made) {
        std::shared_ptr<TcpListener> l(std::move(*made));
        std::thread answering([&] {
          serve_page_connections(std::make_unique<testing::SharedListener>(l), [&](const PageRequest&) {
            const auto start = std::chrono::steady_clock::now();
            PageReply reply = page_state_json(*page.server, "after=0");
            inside.push_back(bench::ms_since(start));
            return reply;
          });
        });
        int inside_failed = 0;
        const std::vector<double> round_trips = polls(l->port(), inside_failed);
        l->close();
        answering.join();
        fmt::print(
            "page: state poll stage building the reply inside the page server: median {:.3f} ms; the round "
            "trip "
            "{:.3f} ms less that is {:.3f} ms ({} unanswered)\n",
            bench::median(inside), bench::median(round_trips),
            bench::median(round_trips) - bench::median(inside), inside_failed);
      }
    }

    std::vector<std::unique_ptr<TcpStream>> slow;
    for (int i = 0; i < 16; ++i)
      if (auto s = connect_loopback(port, 5s)) slow.push_back(std::move(*s));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        for (auto& s : slow) (void)s->write_all("G");
        for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
      }
    });
    std::vector<double> beside = polls(port, failed);
    done = true;
    trickle.join();
    report("beside 16 slow clients", beside, failed);
    fmt::print("page: p99 beside the slow clients is {:.2f} times the p99 alone\n",
               bench::percentile(beside, 0.99) / bench::percentile(alone, 0.99));
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return 0;
}

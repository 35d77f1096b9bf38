// The window page's server for a browser test: the real checks and routes over
// a loopback listener, with the fake platform, a real ControlState, LiveView,
// said-log and stores in a temporary data folder.
//
// Prints one JSON line with its port, secret and one-time key, then one line
// for every command the page posts ({"command", "body", "status", "reply"}).
// Reads changes as JSON lines on standard input (see `apply`); each line with
// a "seq" is answered {"done": seq} once it took effect.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "routines.h"
#include "settings.h"
#include "skills/store.h"
#include "system/files.h"
#include "system/sockets.h"
#include "window/page_rig.h"
#include "window/server.h"

namespace sorvel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::mutex out_lock;
void print(const json& line) {
  std::lock_guard g(out_lock);
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

std::string text_of(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Fixture {
  testing::PageRig page;
  std::shared_ptr<JobSlot> jobs = std::make_shared<JobSlot>();

  Fixture() { page.server->jobs = jobs; }

  Duration now() {
    std::lock_guard g(page.rig->fake->lock);
    return page.rig->fake->now;
  }
  // A real key press of the person's at this moment of the held clock, so
  // commands pass the recent-input rule until the clock moves on.
  void input() { page.rig->hand(InputEvent::press(true), now()); }

  void phase(const std::string& to) {
    static const std::map<std::string, ControlPhase> phases{
        {"ready", ControlPhase::Ready},     {"listening", ControlPhase::Listening},
        {"working", ControlPhase::Working}, {"confirming", ControlPhase::Confirming},
        {"paused", ControlPhase::Paused},   {"typing", ControlPhase::Typing},
        {"stopped", ControlPhase::Stopped}};
    const ControlPhase p = phases.at(to);
    page.control->change([&](ControlChange& c) { c.fields.phase = p; });
  }

  void history(const json& j) {
    HistoryRecord r;
    r.id = text_of(j, "id");
    r.request = text_of(j, "request");
    r.answer = text_of(j, "answer");
    r.brain = text_of(j, "brain");
    r.how = j.value("how", std::string("finished"));
    r.at = j.value("at", std::uint64_t{0});
    r.took_ms = j.value("took", std::uint64_t{0});
    r.undone = j.value("undone", false);
    if (j.contains("steps")) r.steps = j["steps"].get<std::vector<std::string>>();
    if (j.value("undo", false)) r.undo = FileActionRecord{};
    push_history(*page.server->history, std::move(r));
  }

  void job(const json& j) {
    if (j.is_null()) {
      std::lock_guard g(jobs->job_lock);
      jobs->job.reset();
      return;
    }
    auto job = std::make_shared<JobState>();
    job->id = text_of(j, "id");
    job->request = text_of(j, "task");
    job->folder = page.data() / text_of(j, "folder");
    job->started = now() - std::chrono::milliseconds(j.value("tookMs", 0));
    job->status = j.value("now", std::string("Starting"));
    job->answer = text_of(j, "answer");
    job->changes.resize(j.value("changes", 0));
    for (int i = 0; i < j.value("wishes", 0); ++i)
      job->recycle.push_back(page.data() / ("wish" + std::to_string(i)));
    const std::string phase = j.value("phase", std::string("running"));
    job->stop = phase == "stopping";
    if (phase == "done") job->phase = JobPhase::Done;
    if (phase == "stopped") job->phase = JobPhase::Stopped;
    if (phase == "failed") job->phase = JobPhase::Failed;
    if (job->phase != JobPhase::Running) job->ended = now();
    std::lock_guard g(jobs->job_lock);
    jobs->job = std::move(job);
  }

  void voice(const json& j) {
    if (j.is_null()) {
      page.server->voice.reset();
      return;
    }
    auto v = page.server->voice ? page.server->voice : std::make_shared<VoiceLearning>(page.rig->fake);
    v->can_speak = j.value("canSpeak", false);
    v->wake_word = j.value("wake", false);
    v->speak = j.value("speak", false);
    {
      std::lock_guard g(v->lock);
      v->only_my_voice = j.value("on", false);
      v->message = text_of(j, "note");
      v->prints.resize(j.value("prints", 0));
      if (j.contains("learning")) {
        v->recordings = std::vector<VoicePrint>(j["learning"].get<std::size_t>());
        v->adding = j.value("adding", false);
      } else {
        v->recordings.reset();
      }
    }
    page.server->voice = v;
  }

  void apply(const json& j) {
    const std::string what = text_of(j, "do");
    LiveLink& live = page.rig->link;
    if (what == "phase")
      phase(text_of(j, "to"));
    else if (what == "words")
      live.show_text(text_of(j, "text"));
    else if (what == "problem")
      live.set_answer(text_of(j, "text"));
    else if (what == "question") {
      if (j.value("text", json()).is_string()) {
        page.rig->open_question();
        (void)live.show_question(1, QuestionAsk{text_of(j, "text")});
      } else {
        live.clear_view();
      }
    } else if (what == "clear")
      live.clear_view();
    else if (what == "say") {
      static const std::map<std::string, SaidLineKind> kinds{{"you", SaidLineKind::You},
                                                             {"sorvel", SaidLineKind::Sorvel},
                                                             {"note", SaidLineKind::Note},
                                                             {"keep", SaidLineKind::Keep}};
      std::optional<Duration> took;
      if (j.contains("took")) took = std::chrono::milliseconds(j["took"].get<std::int64_t>());
      page.rig->said->push_said_line(kinds.at(text_of(j, "who")), text_of(j, "text"), took);
    } else if (what == "history")
      history(j);
    else if (what == "routine" || what == "pending") {
      const std::vector<json> steps{json{{"action", "keys"}, {"keys", "ctrl+s"}},
                                    json{{"action", "wait"}, {"seconds", 1}}};
      (void)record_steps(*page.server->routines, text_of(j, "app"), text_of(j, "request"), steps);
      if (what == "routine") (void)keep_pending_steps(*page.server->routines);
    } else if (what == "skill") {
      (void)new_skill(*page.server->skills, text_of(j, "name"), text_of(j, "apps"));
    } else if (what == "skill-file") {
      // A skill's file written by hand, as a person or a broken save left it.
      const std::filesystem::path folder = *page.server->skills->folder / path_from_utf8(text_of(j, "id"));
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      (void)write_file_flushed(folder / path_from_utf8(text_of(j, "file")), text_of(j, "text"));
    } else if (what == "fact") {
      std::vector<std::string> facts = list_memory_facts(*page.server->memory);
      facts.push_back(text_of(j, "text"));
      (void)save_memory(*page.server->memory, facts);
    } else if (what == "job")
      job(j.value("job", json()));
    else if (what == "voice")
      voice(j.value("voice", json()));
    else if (what == "setting") {
      std::optional<std::string> value;
      if (j.value("value", json()).is_string()) value = text_of(j, "value");
      (void)remember_choice(*page.rig->fake, {SettingChange{text_of(j, "name"), value}});
    } else if (what == "key") {
      std::lock_guard g(page.rig->fake->lock);
      page.rig->fake->stored_keys[text_of(j, "name")] = text_of(j, "value");
    } else if (what == "startup") {
      std::lock_guard g(page.rig->fake->lock);
      page.rig->fake->start_with_windows = j.value("on", false);
    } else if (what == "input")
      input();
    else if (what == "no-input")
      page.rig->fake->advance(10s);
    else if (what == "open")
      page.rig->said->open_page_place(text_of(j, "place"));
    else if (what == "addon") {
      std::lock_guard g(page.rig->fake->lock);
      page.rig->fake->caps = Capabilities{true, true, true, j.value("here", false)};
    } else if (what == "screen") {
      std::lock_guard g(page.rig->fake->lock);
      if (j.value("on", false))
        page.rig->fake->capture = ScreenCapture{std::vector<std::uint8_t>(64 * 48 * 4, 128), 64, 48};
      else
        page.rig->fake->capture = fail("The screen could not be captured. It may be locked.");
    } else if (what == "closing")
      page.server->closing = true;
    else if (what == "brains")
      page.server->brains_offered = j.value("on", true);
  }
};

// A 1x1 grey PNG.
constexpr char one_pixel_png[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x68\x00\x00\x00"
    "\x82\x00\x81\x77\xcd\x72\xb6\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

void answer(Fixture& fixture, std::unique_ptr<TcpStream> stream) {
  PageInput input;
  stream->set_read_limit(5s);
  while (input.state() == PageInput::State::More) {
    const std::string got = stream->read_some(page_read_step);
    if (got.empty()) break;
    input.add(got);
  }
  const auto request = parse_page_request(input.bytes());
  PageReply reply =
      request ? answer_page_request(*fixture.page.server, *request) : plain_reply(400, "Broken request.");
  // The host build cannot encode PNG pictures; the face routes then answer
  // with one small picture so the page's images load as under Windows.
  if (request && reply.status == 409 && request->target.find("/face/") != std::string::npos)
    reply = PageReply{200, "image/png", std::string(one_pixel_png, sizeof one_pixel_png - 1), std::nullopt};
  if (request && request->method == "POST") {
    std::string word = request->target;
    const std::size_t slash = word.find('/', 1);
    word = slash == std::string::npos ? word : word.substr(slash + 1);
    print(json{{"command", word}, {"body", request->body}, {"status", reply.status}, {"reply", reply.body}});
  }
  (void)stream->write_all(page_reply_bytes(reply));
  stream->close();
}

int run() {
  Fixture fixture;
  auto made = listen_loopback();
  if (!made) {
    std::cerr << "page fixture: no loopback listener\n";
    return 1;
  }
  std::unique_ptr<TcpListener> listener = std::move(*made);
  fixture.page.server->port = listener->port();
  fixture.input();
  print(json{{"port", listener->port()}, {"secret", testing::page_secret}, {"key", testing::page_key}});
  std::thread accepting([&] {
    while (std::unique_ptr<TcpStream> s = listener->accept())
      std::thread(answer, std::ref(fixture), std::move(s)).detach();
  });
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      std::cerr << "page fixture: not a JSON object: " << line << "\n";
      continue;
    }
    fixture.apply(j);
    if (j.contains("seq")) print(json{{"done", j["seq"]}});
  }
  listener->close();
  accepting.join();
  // Connections still being answered hold the fixture; the process ends
  // without waiting for them.
  std::_Exit(0);
}

}  // namespace
}  // namespace sorvel

int main() {
  return sorvel::run();
}

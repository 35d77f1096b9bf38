#include "window/state.h"

#include <algorithm>

#include "app_run/records.h"
#include "brain/way.h"
#include "job/start.h"
#include "settings.h"
#include "system/files.h"
#include "voice/pack.h"
#include "voice/who.h"
#include "web/setup.h"
#include "window/state_files.h"
#include "window/views.h"

namespace sorvel {

namespace {

using nlohmann::json;

struct PhaseWords {
  std::string_view state;
  std::string_view mood;
};

PhaseWords phase_words(ControlPhase phase) {
  switch (phase) {
    case ControlPhase::Ready:
      return {"ready", "idle"};
    case ControlPhase::Listening:
      return {"listening", "listening"};
    case ControlPhase::Working:
      return {"running", "working"};
    case ControlPhase::Confirming:
      return {"asking", "asking"};
    case ControlPhase::Paused:
      return {"paused", "paused"};
    case ControlPhase::Typing:
      return {"typing", "editing"};
    case ControlPhase::Stopped:
      break;
  }
  return {"stopped", "stopped"};
}

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json voice_json(PageServer& server, const PollFileAnswers& files) {
  if (!server.voice) {
    const Done& ready = files.voice_files;
    return json{{"ready", false}, {"why", ready ? std::string("Voice is off in this mode.") : ready.error()}};
  }
  VoiceLearning& v = *server.voice;
  const bool can_speak = v.can_speak.load();
  const bool speak = v.speak.load();
  const bool wake = v.wake_word.load();
  const std::optional<std::string>& id_why = files.voice_id;
  bool on;
  std::size_t prints;
  std::string note;
  std::optional<std::pair<std::size_t, bool>> learning;  // recordings made, adding
  {
    std::lock_guard g(v.lock);
    on = v.only_my_voice;
    prints = v.prints.size();
    note = v.message;
    if (v.recordings) learning.emplace(v.recordings->size(), v.adding);
  }
  json learning_json = nullptr;
  if (learning)
    learning_json = json{{"number", learning->first + 1},
                         {"of", learning->second ? recordings_to_add : recordings_to_learn},
                         {"sentence", learning_sentences[std::min<std::size_t>(learning->first, 5)]}};
  json id{{"canAdd", prints >= 1 && prints < most_voice_prints},
          {"learned", prints >= 1},
          {"learning", std::move(learning_json)},
          {"note", std::move(note)},
          {"on", on},
          {"why", optional_text(id_why)}};
  return json{{"canSpeak", can_speak}, {"id", std::move(id)}, {"ready", true},
              {"speak", speak},        {"wake", wake},        {"why", nullptr}};
}

// The state as compact JSON with the lines' array, written already, in its
// place among the keys.
std::string with_lines(const json& state, const std::string& lines) {
  constexpr std::string_view key = "lines";
  std::string out = "{";
  out.reserve(lines.size() + 4096);
  bool placed = false;
  const auto add = [&](std::string_view name, const std::string& value) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
  };
  for (const auto& [name, value] : state.items()) {
    if (!placed && std::string_view(name) > key) {
      add(key, lines);
      placed = true;
    }
    add(name, compact_json(value));
  }
  if (!placed) add(key, lines);
  out += '}';
  return out;
}

json job_json(PageServer& server) {
  if (!server.jobs) return nullptr;
  return job_view_json(*server.jobs, *server.platform);
}

}  // namespace

std::uint64_t page_after_number(std::string_view query) {
  for (std::size_t pos = 0; pos <= query.size();) {
    std::size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(pos, end - pos);
    if (piece.starts_with("after=")) return read_page_number(piece.substr(6)).value_or(0);
    pos = end + 1;
  }
  return 0;
}

std::string_view page_way_word(const PageServer& server) {
  return way_word(*server.answer_only, *server.way);
}

json page_choice_json(const BrainListEntry& entry, const std::optional<BrainChoice>& chosen) {
  return json{{"about", privacy_note(entry.choice)},
              {"chosen", chosen && *chosen == entry.choice},
              {"name", brain_choice_text(entry.choice)},
              {"problem", optional_text(entry.problem)}};
}

PageReply page_state_json(PageServer& server, std::string_view query) {
  {
    std::lock_guard g(server.watch_lock);
    server.watch.page_silence = Duration(0);
    server.watch.page_seen = true;
  }
  const Platform& platform = *server.platform;
  const std::shared_ptr<const PollFileAnswers> files = server.poll_files.answers(
      platform,
      PollFileAsk{.brains = server.brains_offered, .voice_files = !server.voice, .voice_id = !!server.voice});
  // The brain list, the add-on and the page's own settings each ask for
  // settings; one reading of the file serves them all.
  const SettingsReadOnce settings_once(platform, files->settings);
  const std::uint64_t after = page_after_number(query);
  const ControlPhase phase = server.control->live_phase();
  std::optional<std::string> question, problem, words;
  server.live.view()->with([&](const LiveViewFields& f) {
    if (f.question) question = f.question->text;
    problem = f.answer;
    words = f.shown_text;
  });
  const std::string lines = server.said_texts.lines_since(server.said_log, after);
  const std::optional<BrainChoice> chosen = read_brain_choice(platform);
  json choices = json::array();
  if (server.brains_offered)
    for (const BrainListEntry& entry : brain_list_from(platform, files->brains))
      choices.push_back(page_choice_json(entry, chosen));
  json voice = voice_json(server, *files);

  const PhaseWords named = phase_words(phase);
  json state{
      {"state", named.state},
      {"mood", problem ? std::string_view("error") : named.mood},
      {"words", optional_text(words)},
      {"question", optional_text(question)},
      {"problem", optional_text(problem)},
      {"acts", server.control->skip_permission_check() || platform.capabilities().may_act()},
      {"brains", server.brains_offered},
      {"brain", chosen ? json(privacy_note(*chosen)) : json(nullptr)},
      {"choices", std::move(choices)},
      {"voice", std::move(voice)},
      {"closing", server.closing.load()},
      {"answerOnly", server.answer_only->load()},
      {"way", page_way_word(server)},
  };
  const auto folder = add_on_folder(platform);
  state["addOn"] = json{{"asked", read_bool_setting(platform, "add_on").value_or(false)},
                        {"folder", folder ? json(path_to_utf8(*folder)) : json(nullptr)},
                        {"here", platform.capabilities().background_built},
                        {"ready", server.addon && server.addon->addon_connected()}};
  state["private"] = read_bool_setting(platform, "private").value_or(false);
  state["setupDone"] = read_setting(platform, "setup") == std::optional<std::string>("done");
  {
    std::lock_guard g(server.history->lock);
    state["history"] = server.history->records.size();
  }
  state["job"] = job_json(server);
  {
    std::lock_guard g(server.routines->lock);
    state["routines"] = server.routines->routines.size();
  }
  state["theme"] = page_theme(platform);
  const OpenRequest open = server.said_log->open_request();
  state["open"] = json{{"number", open.number}, {"place", open.place}};
  return json_reply(with_lines(state, lines));
}

}  // namespace sorvel

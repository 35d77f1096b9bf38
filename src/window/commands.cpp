#include "window/commands.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app_run/records.h"
#include "brain/ready.h"
#include "brain/way.h"
#include "brain_choice.h"
#include "job/start.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/keys.h"
#include "system/program.h"
#include "text.h"
#include "unicode.h"
#include "voice/downloads.h"
#include "voice/models.h"
#include "voice/pack.h"
#include "web/setup.h"

namespace sorvel {

namespace {

using nlohmann::json;

constexpr const char* busy_sentence = "I am busy. Stop me first, or wait.";
constexpr const char* closing_sentence = "Sorvel is closing.";
constexpr const char* no_voice_sentence = "Voice is not ready.";
constexpr const char* no_file_shell_sentence = "Showing files is not built on this system yet.";

PageReply ok(std::string body = {}) {
  return plain_reply(200, std::move(body));
}
PageReply conflict(std::string sentence) {
  return plain_reply(409, std::move(sentence));
}
PageReply not_here() {
  return plain_reply(404, "Not here.");
}
PageReply broken() {
  return plain_reply(400, "Broken request.");
}
PageReply outcome(const Done& done) {
  return done ? ok() : conflict(done.error());
}
PageReply outcome(const std::optional<std::string>& refusal) {
  return refusal ? conflict(*refusal) : ok();
}
PageReply saved(const Platform& platform, std::string key, std::optional<std::string> value) {
  return outcome(remember_choice(platform, {{std::move(key), std::move(value)}}));
}

std::string text_member(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> optional_text_member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void note(PageServer& server, std::string_view text) {
  server.said_log->push_said_line(SaidLineKind::Note, text);
}

bool is_busy(PageServer& server) {
  return page_busy(server.control->live_phase());
}

// Sends on the request channel while the app run still holds it open.
bool send_request(PageServer& server, Request request) {
  std::lock_guard g(server.requests_lock);
  if (!server.requests) return false;
  return server.requests->send(std::move(request));
}

void press_talk(PageServer& server, bool down) {
  std::lock_guard g(server.talk_lock);
  if (server.talk) (void)server.talk->send(down);
}

PageReply show_file(const Platform& platform, const std::filesystem::path& path) {
  std::shared_ptr<FileShell> shell = platform.file_shell();
  if (!shell) return conflict(no_file_shell_sentence);
  return outcome(shell->show_in_explorer(path));
}

PageReply ask(PageServer& server, std::string_view argument) {
  const std::string cleaned(trim(strip_control_chars(argument)));
  const std::size_t length = count_code_points(cleaned);
  if (length == 0 || length > 2000) return plain_reply(400, "Say it in fewer words.");
  if (is_busy(server)) return conflict(busy_sentence);
  if (!send_request(server, Request::typed(cleaned))) return conflict(closing_sentence);
  return ok();
}

PageReply first_try(PageServer& server) {
  if (is_busy(server)) return conflict(busy_sentence);
  const Platform& platform = *server.platform;
  const std::optional<BrainChoice> chosen = read_brain_choice(platform);
  const std::string sample = chosen && brain_is_ready(check_brain_ready(platform), *chosen)
                                 ? "Show me how you would open Notepad and write a short shopping list."
                                 : "what is open";
  if (!send_request(server, Request::shown(sample))) return conflict(closing_sentence);
  return ok(sample);
}

PageReply history_undo(PageServer& server, std::string_view id) {
  if (is_busy(server)) return conflict(busy_sentence);
  const std::optional<HistoryRecord> record = find_history_undo(*server.history, id);
  if (!record || record->undone || !record->undo)
    return plain_reply(404, "That task has nothing left to undo.");
  std::lock_guard g(server.requests_lock);
  if (!server.requests) return conflict(closing_sentence);
  set_shared_text(*server.history, std::string(id));
  (void)server.requests->send(Request::undo_from_history());
  return ok();
}

PageReply job_recycle(PageServer& server) {
  if (is_busy(server)) return conflict(busy_sentence);
  if (!server.jobs || !job_recycle_ready(*server.jobs))
    return plain_reply(404, "Nothing the job suggested is left to recycle.");
  if (!send_request(server, Request::recycle_for_job())) return conflict(closing_sentence);
  return ok();
}

PageReply way(PageServer& server, std::string_view word) {
  const Platform& platform = *server.platform;
  if (word == "do" || word == "show" || word == "guide" || word == "answer") {
    parse_way(*server.way, *server.answer_only, word);
    return saved(platform, "way", std::string(word));
  }
  if (word != "background") return not_here();
  const bool asked_before = read_bool_setting(platform, "add_on").value_or(false);
  if (auto installed = install_chrome_add_on(platform, own_program_path()); !installed)
    return conflict(installed.error());
  if (!asked_before)
    note(server,
         "Background: I work in my own Chrome window. Your mouse stays yours. Stop is always on the bar.");
  parse_way(*server.way, *server.answer_only, "background");
  return saved(platform, "way", "background");
}

PageReply answer_only(PageServer& server, std::string_view word) {
  if (word != "on" && word != "off") return not_here();
  parse_way(*server.way, *server.answer_only, word == "on" ? "answer" : "do");
  return ok();
}

PageReply switch_voice(PageServer& server, std::string_view argument) {
  if (!server.voice) return conflict(no_voice_sentence);
  const std::size_t space = argument.find(' ');
  const std::string_view which = argument.substr(0, space);
  const std::string_view value =
      space == std::string_view::npos ? std::string_view{} : argument.substr(space + 1);
  if ((which != "wake" && which != "speak") || (value != "on" && value != "off"))
    return plain_reply(404, "I do not know that switch.");
  const bool on = value == "on";
  (which == "wake" ? server.voice->wake_word : server.voice->speak).store(on);
  return saved(*server.platform, which == "wake" ? "wake_word" : "speak", std::string(value));
}

PageReply choose_brain(PageServer& server, std::string_view text) {
  const Platform& platform = *server.platform;
  for (const BrainListEntry& entry : check_brain_ready(platform)) {
    if (brain_choice_text(entry.choice) != text) continue;
    if (entry.problem) return conflict(*entry.problem);
    if (Done stored = save_brain_choice(platform, entry.choice); !stored) return conflict(stored.error());
    note(server, fmt::format("Brain: {}", privacy_note(entry.choice)));
    return ok();
  }
  return plain_reply(404, "I do not know that brain.");
}

PageReply keep_key(PageServer& server, std::string_view argument) {
  const auto object = page_json_argument(argument);
  if (!object) return broken();
  const std::string which = text_member(*object, "which");
  struct Named {
    std::string_view word;
    ApiKeyKind kind;
    std::string_view label;
  };
  static constexpr Named names[] = {{"claude", ApiKeyKind::Claude, "Claude API key"},
                                    {"gemini", ApiKeyKind::Gemini, "Gemini API key"},
                                    {"sarvam", ApiKeyKind::Sarvam, "Sarvam API key"}};
  const Named* named = nullptr;
  for (const Named& n : names)
    if (n.word == which) named = &n;
  if (!named) return plain_reply(404, "I do not know that key.");
  // A key of another type is a page fault, never a wish to remove the key.
  auto member = object->find("key");
  if (member != object->end() && !member->is_string()) return broken();
  std::optional<std::string> key;
  if (member != object->end())
    if (std::string_view trimmed = trim(member->get_ref<const std::string&>()); !trimmed.empty())
      key = trimmed;
  const bool removing = !key;
  if (Done stored = save_api_key(named->kind, *server.platform, key); !stored)
    return conflict(stored.error());
  note(server, fmt::format("{} {}.", named->label, removing ? "removed" : "kept"));
  return ok();
}

PageReply voice_id(PageServer& server, std::string_view argument) {
  if (!server.voice) return conflict(no_voice_sentence);
  VoiceLearning& v = *server.voice;
  if (argument == "on" || argument == "off") return outcome(set_only_my_voice(v, argument == "on"));
  if (argument == "add" || argument == "learn") {
    const ControlPhase phase = server.control->live_phase();
    if (phase == ControlPhase::Working || phase == ControlPhase::Confirming ||
        phase == ControlPhase::Paused || phase == ControlPhase::Typing)
      return conflict(busy_sentence);
    return outcome(start_voice_learning(v, argument == "add"));
  }
  if (argument == "delete") return outcome(delete_voice_id(v));
  if (argument == "cancel") {
    stop_voice_learning(v, "Learning stopped. Nothing was changed.");
    return ok();
  }
  return not_here();
}

PageReply hearing(PageServer& server, std::string_view id) {
  auto chosen = choose_hearing_model(*server.platform, std::string(id));
  if (!chosen) return conflict(chosen.error());
  note(server, fmt::format("Speech to text: {}.", chosen->title));
  return ok();
}

PageReply hearing_add(PageServer& server, std::string_view argument) {
  const auto object = page_json_argument(argument);
  if (!object) return broken();
  auto added = add_hearing_model(*server.platform, text_member(*object, "name"),
                                 text_member(*object, "language"), text_member(*object, "path"));
  return added ? ok(*added) : conflict(added.error());
}

PageReply skill_new(PageServer& server, std::string_view argument) {
  const auto object = page_json_argument(argument);
  if (!object) return broken();
  auto made = new_skill(*server.skills, text_member(*object, "name"), text_member(*object, "apps"));
  return made ? ok(*made) : conflict(made.error());
}

PageReply skill_save(PageServer& server, std::string_view argument) {
  const auto object = page_json_argument(argument);
  if (!object) return broken();
  return outcome(edit_skill(*server.skills, text_member(*object, "id"),
                            optional_text_member(*object, "guide"), optional_text_member(*object, "taste")));
}

PageReply skill_on(PageServer& server, std::string_view argument) {
  const auto object = page_json_argument(argument);
  if (!object) return broken();
  auto on = object->find("on");
  return outcome(set_skill_on(*server.skills, text_member(*object, "id"),
                              on != object->end() && on->is_boolean() && on->get<bool>()));
}

PageReply skill_show(PageServer& server, std::string_view id) {
  const auto guide = skill_guide_path(*server.skills, id);
  if (!guide || !is_existing_file(*guide)) return plain_reply(404, "That skill is not there any more.");
  return show_file(*server.platform, *guide);
}

PageReply memory_show(PageServer& server) {
  const auto& path = server.memory->path;
  if (!path) return conflict("There is no memory file here.");
  if (!is_existing_file(*path)) return conflict("There is no memory file yet.");
  return show_file(*server.platform, *path);
}

PageReply memory_forget(PageServer& server, std::string_view fact) {
  auto forgotten = forget_memory_fact(*server.memory, fact);
  if (!forgotten) return conflict(forgotten.error());
  if (*forgotten == Forgotten::NotThere) return plain_reply(404, "That is not in the memory any more.");
  return ok();
}

PageReply memory_clear(PageServer& server) {
  auto cleared = forget_all_memory(*server.memory);
  if (!cleared) return conflict(cleared.error());
  note(server, fmt::format("Memory cleared: {} facts.", *cleared));
  return ok();
}

PageReply routine_keep(PageServer& server) {
  const auto kept = keep_pending_steps(*server.routines);
  if (!kept) return plain_reply(404, "Those steps are gone. Only the last ones can be kept.");
  if (!kept->written) return conflict("I could not write the saved steps.");
  return ok();
}

PageReply routine_forget(PageServer& server, std::string_view argument) {
  const auto object = page_json_argument(argument);
  if (!object) return broken();
  if (!delete_routine(*server.routines, text_member(*object, "app"), text_member(*object, "request")))
    return conflict("I could not write the saved steps.");
  return ok();
}

PageReply history_clear(PageServer& server) {
  auto cleared = clear_history(*server.history);
  if (!cleared) return conflict(cleared.error());
  if (server.jobs) prune_job_folders(*server.jobs);
  note(server, fmt::format("History cleared: {} tasks.", *cleared));
  return ok();
}

PageReply addon_show(PageServer& server) {
  auto installed = install_chrome_add_on(*server.platform, own_program_path());
  if (!installed) return conflict(installed.error());
  return show_file(*server.platform, *installed);
}

PageReply on_off_setting(PageServer& server, std::string_view argument, const char* key) {
  if (argument != "on" && argument != "off") return not_here();
  return saved(*server.platform, key, std::string(argument));
}

PageReply dispatch(PageServer& server, std::string_view word, std::string_view arg) {
  const Platform& platform = *server.platform;
  if (word == "ask") return ask(server, arg);
  if (word == "quit") {
    server.control->live_stop_all();
    server.quit->store(true);
    return ok();
  }
  if (word == "resume") {
    server.control->live_resume();
    return ok();
  }
  if (word == "talk") {
    if (arg != "down") return not_here();
    if (!server.voice) return conflict(no_voice_sentence);
    press_talk(server, true);
    return ok();
  }
  if (word == "first-try") return first_try(server);
  if (word == "job-recycle") return job_recycle(server);
  if (word == "history-undo") return history_undo(server, arg);

  if (word == "way") return way(server, arg);
  if (word == "answer-only") return answer_only(server, arg);
  if (word == "theme") {
    if (arg != "dark" && arg != "light" && arg != "system") return not_here();
    return saved(platform, "theme", std::string(arg));
  }
  if (word == "voice") {
    if (arg != "boy" && arg != "girl") return not_here();
    return saved(platform, "voice", std::string(arg));
  }
  if (word == "shared") {
    if (arg == "screen") return saved(platform, "shared", "screen");
    if (arg == "none") return saved(platform, "shared", std::nullopt);
    return not_here();
  }
  if (word == "private") {
    PageReply reply = on_off_setting(server, arg, "private");
    if (reply.status == 200)
      note(server, arg == "on" ? "Private mode is on: the screen and voice stay on this PC."
                               : "Private mode is off.");
    return reply;
  }
  if (word == "startup") {
    if (arg != "on" && arg != "off") return not_here();
    return outcome(platform.set_start_with_windows(arg == "on"));
  }
  if (word == "setup-done") return saved(platform, "setup", "done");
  if (word == "talk-key") {
    if (!parse_talk_key(arg))
      return plain_reply(400, "Use Ctrl, Alt, Shift or Win with a letter, a digit, Space or F1 to F12.");
    return saved(platform, "talk_key", to_lower_ascii(arg));
  }
  if (word == "switch") return switch_voice(server, arg);
  if (word == "microphone-settings") return outcome(platform.open_microphone_settings());

  if (word == "brain") return choose_brain(server, arg);
  if (word == "key") return keep_key(server, arg);

  if (word == "voice-id") return voice_id(server, arg);
  if (word == "voice-test") {
    if (!server.voice || !server.voice->can_speak.load()) return conflict("I cannot speak here yet.");
    server.live.say_and_show("Hi, I am Sorvel. This is how I sound.");
    return ok();
  }
  if (word == "voice-files") {
    if (arg == "stop") {
      download_table()->stop_download(voice_files_download);
      return ok();
    }
    return outcome(start_voice_download(server.platform, built_in_catalogue(), download_table()));
  }
  if (word == "hearing") return hearing(server, arg);
  if (word == "hearing-download") {
    return outcome(start_hearing_model_download(server.platform, built_in_catalogue(), download_table(),
                                                std::string(arg)));
  }
  if (word == "hearing-stop") {
    download_table()->stop_download(std::string(arg));
    return ok();
  }
  if (word == "hearing-add") return hearing_add(server, arg);
  if (word == "hearing-remove") return outcome(remove_hearing_model(platform, std::string(arg)));

  if (word == "skill-new") return skill_new(server, arg);
  if (word == "skill-save") return skill_save(server, arg);
  if (word == "skill-on") return skill_on(server, arg);
  if (word == "skill-delete") return outcome(delete_skill(*server.skills, arg));
  if (word == "skill-show") return skill_show(server, arg);
  if (word == "taste-save") return outcome(save_taste(*server.skills, arg));
  if (word == "memory-show") return memory_show(server);
  if (word == "memory-forget") return memory_forget(server, arg);
  if (word == "memory-clear") return memory_clear(server);
  if (word == "routine-keep") return routine_keep(server);
  if (word == "routine-drop") {
    clear_pending_steps(*server.routines);
    return ok();
  }
  if (word == "routine-forget") return routine_forget(server, arg);
  if (word == "history-clear") return history_clear(server);
  if (word == "addon-show") return addon_show(server);
  return not_here();
}

}  // namespace

std::optional<nlohmann::json> page_json_argument(std::string_view argument) {
  // A parser that recursed as deep as a hostile body nests would run out of
  // stack; the page never sends more than two levels.
  if (json_nested_deeper_than(argument, 32)) return std::nullopt;
  json parsed = json::parse(argument, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

bool input_is_recent(const std::optional<Instant>& stamp, Instant now) {
  if (!stamp) return false;
  if (*stamp > now) return true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *stamp);
  return elapsed <= std::chrono::milliseconds(1500);
}

bool page_busy(ControlPhase phase) {
  return phase != ControlPhase::Ready && phase != ControlPhase::Stopped;
}

PageReply handle_page_command(PageServer& server, std::string_view word, std::string_view argument) {
  if (word == "stop") {
    server.control->live_stop_all();
    return ok("Stopped.");
  }
  if (word == "job-stop") {
    if (server.jobs && stop_job(*server.jobs)) return ok("Stopping the job.");
    return plain_reply(404, "No job is running.");
  }
  if (word == "talk" && argument == "up") {
    if (server.voice) press_talk(server, false);
    return ok();
  }
  const Instant now = server.platform->clock_now();
  const std::optional<Instant> stamp =
      server.control->change([](ControlChange& c) { return c.fields.recent_input_stamp; });
  if (!input_is_recent(stamp, now)) return plain_reply(403, "Press a key or click in the window first.");
  return dispatch(server, word, argument);
}

}  // namespace sorvel

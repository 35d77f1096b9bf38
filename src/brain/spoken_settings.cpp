#include "brain/spoken_settings.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "app_run/records.h"
#include "brain/back_ends.h"
#include "brain/phrases.h"
#include "brain/ready.h"
#include "brain/request_end.h"
#include "brain/sessions.h"
#include "brain/way.h"
#include "brain_choice.h"
#include "settings.h"
#include "text.h"
#include "unicode.h"
#include "voice/who_record.h"

namespace sorvel {

namespace {

using Kind = SpokenSetting::Kind;
using Names = std::initializer_list<std::string_view>;

bool is_one_of(std::string_view text, Names list) {
  for (std::string_view item : list)
    if (text == item) return true;
  return false;
}

std::optional<OnOff> match_names(std::string_view text, Names names) {
  return match_setting_words(text, std::span(names.begin(), names.size()));
}

std::optional<std::string_view> strip_prefix(std::string_view text, Names words) {
  return strip_setting_prefix(text, std::span(words.begin(), words.size()));
}

SpokenSetting only(Kind kind) {
  SpokenSetting s;
  s.kind = kind;
  return s;
}

SpokenSetting on_off(Kind kind, bool on) {
  SpokenSetting s;
  s.kind = kind;
  s.on = on;
  return s;
}

SpokenSetting with_value(Kind kind, std::string value) {
  SpokenSetting s;
  s.kind = kind;
  s.value = std::move(value);
  return s;
}

SpokenSetting way_setting(WayChoice way) {
  SpokenSetting s;
  s.kind = Kind::Way;
  s.way = way;
  return s;
}

std::optional<SpokenSetting> reply_voice(std::string_view text) {
  std::string_view rest =
      strip_prefix(text, {"use", "switch to", "change to", "change the voice to"}).value_or(text);
  if (rest.starts_with("a ")) rest.remove_prefix(2);
  if (is_one_of(rest, {"boy voice", "man voice", "male voice", "mans voice"}))
    return with_value(Kind::ReplyVoice, "boy");
  if (is_one_of(rest, {"girl voice", "woman voice", "female voice", "womans voice"}))
    return with_value(Kind::ReplyVoice, "girl");
  return std::nullopt;
}

std::optional<SpokenSetting> theme(std::string_view text) {
  const std::string_view rest =
      strip_prefix(text, {"use", "switch to", "change to", "turn on", "go"}).value_or(text);
  if (is_one_of(rest, {"dark mode", "dark look", "dark theme"})) return with_value(Kind::Theme, "dark");
  if (is_one_of(rest, {"light mode", "light look", "light theme"})) return with_value(Kind::Theme, "light");
  if (is_one_of(rest, {"system look", "system theme", "theme of the system", "follow the system theme"}))
    return with_value(Kind::Theme, "system");
  if (text == "go dark") return with_value(Kind::Theme, "dark");
  if (is_one_of(text, {"go light", "dark mode off", "turn off dark mode", "turn dark mode off"}))
    return with_value(Kind::Theme, "light");
  if (is_one_of(text, {"follow the system", "match the system theme", "same theme as the system"}))
    return with_value(Kind::Theme, "system");
  return std::nullopt;
}

std::optional<SpokenSetting> start_with_windows(std::string_view text) {
  static constexpr std::array<std::string_view, 9> phrases = {
      "start with windows", "start with the computer", "start with my computer",
      "start with my pc",   "start with the pc",       "start with the system",
      "start at startup",   "start at login",          "start when i sign in"};
  for (std::string_view p : phrases) {
    const std::string_view q = p.substr(6);
    const std::string phrase(p);
    if (text == phrase || text == "always " + phrase) return on_off(Kind::StartWithWindows, true);
    if (text == "dont " + phrase || text == "do not " + phrase || text == "never " + phrase ||
        text == "stop starting " + std::string(q))
      return on_off(Kind::StartWithWindows, false);
    const std::string starting = "starting " + std::string(q);
    std::optional<OnOff> said = match_names(text, {starting});
    if (!said) said = match_names(text, {p});
    if (said) return on_off(Kind::StartWithWindows, *said == OnOff::On);
  }
  if (text == "stop starting by yourself") return on_off(Kind::StartWithWindows, false);
  return std::nullopt;
}

std::optional<SpokenSetting> way(std::string_view text) {
  const std::optional<std::string_view> stripped =
      strip_prefix(text, {"use", "switch to", "go to", "change to", "turn on"});
  std::string_view rest = stripped.value_or(text);
  bool marked = stripped.has_value();
  if (rest.size() >= 5 && rest.ends_with(" mode")) {
    rest.remove_suffix(5);
    marked = true;
  }
  if ((marked && rest == "guide") ||
      is_one_of(rest, {"guide me", "guide me through it", "guide me step by step"}))
    return way_setting(WayChoice::Guide);
  if ((marked && rest == "do it") || is_one_of(rest, {"my mouse", "take control", "you can use my mouse"}))
    return way_setting(WayChoice::DoIt);
  if (rest == "show only") return way_setting(WayChoice::ShowOnly);
  if (is_one_of(rest, {"answer only", "words only"})) return way_setting(WayChoice::AnswerOnly);
  if ((marked && is_one_of(rest, {"background", "the background"})) || rest == "work in the background")
    return way_setting(WayChoice::Background);
  return std::nullopt;
}

std::optional<SpokenSetting> brain(std::string_view text) {
  if (std::optional<std::string_view> stripped =
          strip_prefix(text, {"use", "switch to", "go back to", "change to", "change the brain to",
                              "set the brain to", "switch the brain to"})) {
    std::string_view rest = *stripped;
    bool sure = false;
    if (rest.ends_with(" brain") || rest.ends_with(" model")) {
      rest.remove_suffix(6);
      sure = true;
    } else {
      sure = text.find(" brain to ") != std::string_view::npos || text.starts_with("use ");
    }
    if (rest == "local" || (sure && is_one_of(rest, {"offline", "on device"}))) return only(Kind::LocalModel);
    if (sure) {
      if (rest == "codex") return with_value(Kind::CloudBrain, "Codex");
      if (rest == "cloud") return with_value(Kind::CloudBrain, "A cloud brain");
      if (is_one_of(rest, {"claude", "claude api"})) return with_value(Kind::CloudBrain, "The Claude API");
      if (is_one_of(rest, {"gemini", "gemini live"})) return with_value(Kind::CloudBrain, "Gemini Live");
      if (rest == "claude code") return with_value(Kind::CloudBrain, "Claude Code");
    }
  }
  if (is_one_of(text, {"go local", "stay local", "work offline"})) return only(Kind::LocalModel);
  return std::nullopt;
}

std::optional<SpokenSetting> talk_key(std::string_view text) {
  for (std::string_view phrase :
       {"change the talk key", "set the talk key", "change my talk key", "new talk key"})
    if (text == phrase ||
        (text.starts_with(phrase) && text.size() > phrase.size() && text[phrase.size()] == ' '))
      return only(Kind::TalkKey);
  return std::nullopt;
}

std::optional<SpokenSetting> recognise(std::string_view text) {
  if (auto said = match_names(text, {"private mode", "privacy mode"}))
    return on_off(Kind::Private, *said == OnOff::On);
  if (is_one_of(text, {"go private", "be private", "keep everything on this pc"}))
    return on_off(Kind::Private, true);
  if (auto said = match_names(
          text, {"spoken replies", "spoken answers", "voice replies", "voice answers", "speaking answers",
                 "speaking replies", "reading answers out loud", "your voice"}))
    return on_off(Kind::Speak, *said == OnOff::On);
  if (is_one_of(text, {"unmute", "speak answers", "speak replies", "talk out loud", "unmute yourself",
                       "unmute your voice", "speak your answers", "read answers out loud",
                       "read your answers out loud"}))
    return on_off(Kind::Speak, true);
  if (is_one_of(text, {"mute yourself", "mute your voice", "answer silently", "dont speak answers",
                       "dont speak replies", "dont talk out loud", "answer in text only",
                       "stop speaking answers", "stop talking out loud", "stop speaking out loud",
                       "dont speak your answers", "stop speaking your answers", "dont read answers out loud",
                       "stop reading answers out loud"}))
    return on_off(Kind::Speak, false);
  if (auto said = match_names(text, {"wake word", "wakeword", "hey sorvel"}))
    return on_off(Kind::WakeWord, *said == OnOff::On);
  if (auto said = match_names(text, {"voice id", "voice recognition"}))
    return on_off(Kind::VoiceId, *said == OnOff::On);
  if (is_one_of(text, {"learn my voice", "delete my voice", "learn my voice again"}))
    return only(Kind::LearnVoice);
  if (is_one_of(text, {"answer to anyone", "listen to anyone", "answer to everyone", "listen to everyone",
                       "answer to other voices"}))
    return on_off(Kind::VoiceId, false);
  if (is_one_of(text, {"only answer to me", "answer only to me", "only listen to me", "listen only to me",
                       "only answer to my voice", "answer only to my voice", "only listen to my voice",
                       "listen only to my voice"}))
    return on_off(Kind::VoiceId, true);
  if (auto s = reply_voice(text)) return s;
  if (auto s = theme(text)) return s;
  if (auto s = start_with_windows(text)) return s;
  if (auto s = way(text)) return s;
  if (auto s = brain(text)) return s;
  return talk_key(text);
}

// Drops the first words when they are exactly `lead`.
bool drop_lead(std::vector<std::string>& words, Names lead) {
  if (words.size() < lead.size()) return false;
  std::size_t i = 0;
  for (std::string_view w : lead)
    if (words[i++] != w) return false;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(lead.size()));
  return true;
}

bool drop_tail(std::vector<std::string>& words, Names tail) {
  if (words.size() < tail.size()) return false;
  std::size_t i = words.size() - tail.size();
  for (std::string_view w : tail)
    if (words[i++] != w) return false;
  words.resize(words.size() - tail.size());
  return true;
}

// --- carrying a setting out ---------------------------------------------------

struct Reply {
  std::string text;
  bool refused = false;  // the change failed; the reply says why
  bool private_went_on = false;
};

Reply stored(const Platform& platform, std::vector<SettingChange> changes, std::string confirmation) {
  if (Done saved = remember_choice(platform, changes); !saved) return Reply{saved.error(), true};
  return Reply{std::move(confirmation)};
}

WayChoice current_way(const RequestContext& context) {
  if (context.answer_only->load()) return WayChoice::AnswerOnly;
  if (context.way->show.load()) return WayChoice::ShowOnly;
  if (context.way->guide.load()) return WayChoice::Guide;
  if (context.way->background.load()) return WayChoice::Background;
  return WayChoice::DoIt;
}

std::string_view way_word_of(WayChoice way) {
  switch (way) {
    case WayChoice::DoIt:
      return "do";
    case WayChoice::ShowOnly:
      return "show";
    case WayChoice::Guide:
      return "guide";
    case WayChoice::Background:
      return "background";
    case WayChoice::AnswerOnly:
      return "answer";
  }
  return "do";
}

Reply choose_way(RequestContext& context, WayChoice asked) {
  const Platform& platform = *context.platform;
  const WayChoice now = current_way(context);
  if (now == asked) return Reply{fmt::format("It is already {}.", way_label(asked))};
  if (asked == WayChoice::Background) {
    if (!platform.capabilities().background_built)
      return Reply{"Background is not built on this system yet."};
    if (now != WayChoice::DoIt) {
      context.said_log->open_page_place("way");
      return Reply{
          "In the background I click and type in my own Chrome window, so it needs a click from here: press "
          "Background beside the message box."};
    }
    if (!read_bool_setting(platform, "add_on").value_or(false)) {
      context.said_log->open_page_place("background");
      return Reply{"Background needs my Chrome add-on first. I opened the steps in Settings."};
    }
  } else if (now == WayChoice::AnswerOnly && asked != WayChoice::AnswerOnly) {
    context.said_log->open_page_place("way");
    return Reply{
        "Showing and guiding look at your screen, so leaving answer only needs a click: press the way you "
        "want "
        "beside the message box."};
  }
  const std::string_view word = way_word_of(asked);
  parse_way(*context.way, *context.answer_only, word);
  return stored(platform, {{"way", std::string(word)}}, fmt::format("Now {}.", way_label(asked)));
}

Reply local_model(RequestContext& context) {
  const Platform& platform = *context.platform;
  const BrainList list = check_brain_ready(platform);
  const std::optional<BrainChoice> chosen = read_brain_choice(platform);
  if (chosen && chosen->kind == BrainChoice::Kind::Local && brain_is_ready(list, *chosen))
    return Reply{"I already use the local model."};
  std::vector<BrainChoice> ready;
  for (const BrainListEntry& entry : list)
    if (entry.choice.kind == BrainChoice::Kind::Local && entry.ready()) ready.push_back(entry.choice);
  if (ready.empty())
    return Reply{
        "No local model is set up yet, so I cannot switch to one. Choose its folder in the first setup."};
  if (Done saved = save_brain_choice(platform, ready.front()); !saved) return Reply{saved.error(), true};
  context.said_log->push_said_line(SaidLineKind::Note, "Brain: " + privacy_note(ready.front()));
  return Reply{"I use the local model now. Nothing I see leaves this PC."};
}

Reply carry_out(RequestContext& context, const SpokenSetting& setting) {
  const Platform& platform = *context.platform;
  VoiceLearning* voice = context.voice.get();
  const char* on_off_word = setting.on ? "on" : "off";
  switch (setting.kind) {
    case Kind::Private: {
      // Turning it off always needs a click; only "on" reaches this.
      if (read_bool_setting(platform, "private").value_or(false)) return Reply{"Private mode is already on."};
      const std::optional<BrainChoice> brain = read_brain_choice(platform);
      std::string text = brain && brain->kind != BrainChoice::Kind::Local
                             ? fmt::format(
                                   "Private mode is on. {} is a cloud brain, so until you choose the local "
                                   "model I only do what needs no brain.",
                                   brain_label(*brain))
                             : std::string("Private mode is on. Nothing leaves this PC now.");
      Reply reply = stored(platform, {{"private", "on"}}, std::move(text));
      if (reply.refused) return reply;
      context.said_log->push_said_line(SaidLineKind::Note,
                                       "Private mode is on: the screen and voice stay on this PC.");
      reply.private_went_on = true;
      return reply;
    }
    case Kind::Speak: {
      const bool now = voice ? voice->speak.load() : read_bool_setting(platform, "speak").value_or(true);
      if (now == setting.on) return Reply{fmt::format("Spoken replies are already {}.", on_off_word)};
      if (voice) voice->speak = setting.on;
      std::string text =
          setting.on ? "Spoken replies are on." : "Spoken replies are off. My answers are shown, not spoken.";
      if (setting.on && voice && !voice->can_speak.load()) text += " I cannot speak here yet, though.";
      return stored(platform, {{"speak", on_off_word}}, std::move(text));
    }
    case Kind::WakeWord: {
      // Only "off" reaches this: the wake word goes on with a click.
      const bool now =
          voice ? voice->wake_word.load() : read_bool_setting(platform, "wake_word").value_or(false);
      if (!now) return Reply{"The wake word is already off."};
      if (voice) voice->wake_word = false;
      return stored(platform, {{"wake_word", "off"}}, "The wake word is off. Hold the talk key to speak.");
    }
    case Kind::VoiceId: {
      // Only "on" reaches this: Voice ID goes off with a click.
      if (!voice) return Reply{"Voice is not ready, so I cannot do that."};
      if (only_my_voice_is_on(*voice)) return Reply{"I already answer only to your voice."};
      if (std::optional<std::string> failed = set_only_my_voice(*voice, true)) {
        context.said_log->open_page_place("voice");
        return Reply{*failed + " I opened Voice in Settings.", true};
      }
      return Reply{"Voice ID is on. Spoken requests work only in your voice, and anyone can still say stop."};
    }
    case Kind::ReplyVoice: {
      if (read_setting(platform, "voice").value_or("girl") == setting.value)
        return Reply{fmt::format("I already use the {} voice.", setting.value)};
      return stored(platform, {{"voice", setting.value}},
                    fmt::format("I will use the {} voice from the next start.", setting.value));
    }
    case Kind::Theme: {
      if (read_setting(platform, "theme").value_or("system") == setting.value)
        return Reply{setting.value == "system" ? std::string("The look already follows the system.")
                                               : fmt::format("The look is already {}.", setting.value)};
      return stored(platform, {{"theme", setting.value}},
                    setting.value == "system" ? std::string("The look follows the system now.")
                                              : fmt::format("The look is {} now.", setting.value));
    }
    case Kind::StartWithWindows: {
      if (platform.starts_with_windows() == setting.on)
        return Reply{setting.on ? "I already start when you sign in." : "I already do not start by myself."};
      if (Done set = platform.set_start_with_windows(setting.on); !set) return Reply{set.error(), true};
      return Reply{setting.on ? "I will start when you sign in." : "I will not start by myself any more."};
    }
    case Kind::Way:
      return choose_way(context, setting.way);
    case Kind::LocalModel:
      return local_model(context);
    case Kind::LearnVoice:
    case Kind::CloudBrain:
    case Kind::TalkKey:
      break;  // each needs a click
  }
  return Reply{};
}

}  // namespace

std::string setting_words(std::string_view request) {
  std::string spaced;
  for_each_code_point(to_lower(request), [&](char32_t c) {
    if (c == U'\'' || c == U'\u2019') return;
    if (is_letter_or_digit(c)) {
      append_utf8(spaced, c);
    } else {
      spaced += ' ';
    }
  });
  std::vector<std::string> words;
  for (std::string_view w : split_white_space(spaced)) words.emplace_back(w);
  if (!drop_lead(words, {"hey", "sorvel"})) drop_lead(words, {"sorvel"});
  drop_lead(words, {"please"});
  if (!drop_lead(words, {"can", "you"})) drop_lead(words, {"could", "you"});
  drop_lead(words, {"please"});
  drop_tail(words, {"please"});
  drop_tail(words, {"for", "me"});
  drop_tail(words, {"please"});
  if (words.empty() || words.size() > 9) return {};
  return join_words(words);
}

std::optional<SpokenSetting> parse_spoken_setting(std::string_view request) {
  const std::string text = setting_words(request);
  if (text.empty()) return std::nullopt;
  return recognise(text);
}

std::optional<ClickPlace> needs_click_reply(const SpokenSetting& setting) {
  switch (setting.kind) {
    case Kind::Private:
      if (setting.on) break;
      return ClickPlace{"privacy",
                        "Private mode can only be turned off with a click. I opened Privacy in Settings."};
    case Kind::WakeWord:
      if (!setting.on) break;
      return ClickPlace{
          "voice",
          "The wake word keeps the microphone open, so it is turned on with a click. I opened Voice "
          "in Settings."};
    case Kind::VoiceId:
      if (setting.on) break;
      return ClickPlace{"voice", "Voice ID can only be turned off with a click. I opened Voice in Settings."};
    case Kind::LearnVoice:
      return ClickPlace{"voice",
                        "Your voice is learned and deleted with a click. I opened Voice in Settings."};
    case Kind::Way:
      if (setting.way != WayChoice::DoIt) break;
      return ClickPlace{
          "way",
          "Letting me use the mouse and keyboard needs a click: press \"Do it\" beside the message "
          "box."};
    case Kind::CloudBrain:
      return ClickPlace{"picker",
                        fmt::format("{} sends what is on the screen to the cloud, so it is chosen with a "
                                    "click. Pick it in the brain list at the top.",
                                    setting.value)};
    case Kind::TalkKey:
      return ClickPlace{"voice", "A new talk key is chosen with a click. I opened Voice in Settings."};
    default:
      break;
  }
  return std::nullopt;
}

std::string_view way_label(WayChoice way) {
  switch (way) {
    case WayChoice::DoIt:
      return "do it: I use the mouse and keyboard while you watch";
    case WayChoice::ShowOnly:
      return "show only: I point at what I would do, and do nothing";
    case WayChoice::Guide:
      return "guide: I point at each step on the screen, and you do it";
    case WayChoice::Background:
      return "background: I work on web pages in my own Chrome window, and your mouse stays yours";
    case WayChoice::AnswerOnly:
      return "answer only: I answer in words and do not use the computer";
  }
  return {};
}

void end_cloud_sessions(BrainSessions& sessions) {
  sessions.back_ends->end_claude_session(sessions.claude_code);
  sessions.claude_code = ClaudeCodeSlot{};
  sessions.back_ends->end_codex_session(sessions.codex);
  sessions.codex = CodexSlot{};
}

void apply_spoken_setting(RequestContext& context, BrainSessions& sessions, const SpokenSetting& setting,
                          const std::string& request) {
  const Instant start = context.platform->clock_now();
  const std::optional<ClickPlace> click = needs_click_reply(setting);
  Reply reply;
  if (click) {
    context.said_log->open_page_place(click->place);
    reply.text = click->reply;
  } else {
    reply = carry_out(context, setting);
  }
  if (reply.private_went_on) end_cloud_sessions(sessions);
  // A change that failed must not read as done in the history.
  if (!answer_without_brain(context, reply.text, reply.refused, start)) return;
  const std::string how = reply.refused ? "refused" : click ? "needs a click" : "finished";
  TaskTimesRow row;
  row.brain = "settings";
  row.request = request;
  row.took = context.platform->clock_now() - start;
  row.how = how;
  finish_request_record(context, row, reply.text, {}, std::nullopt);
}

}  // namespace sorvel

#include "commands.h"

#include "app_run/run.h"
#include "brain/sizes.h"
#include "brain_choice.h"
#include "diagnostics/pictures.h"
#include "doctor.h"
#include "door_client.h"
#include "native_host.h"
#include "settings.h"
#include "speed.h"
#include "system/files.h"
#include "system/images.h"
#include "system/keys.h"
#include "system/program.h"
#include "try.h"
#include "ui/text.h"
#include "voice/pack.h"
#include "voice/who.h"
#include "watch.h"
#include "windows_command.h"

namespace sorvel {

void print_command_output(Console& console, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  console.out(line);
}

std::string voice_status_text(bool wake_word, const std::string& talk_key, bool speak, bool boy_voice) {
  std::string s = wake_word ? "\"Hey Sorvel\" is on: the microphone is open while Sorvel runs."
                            : "\"Hey Sorvel\" is off: the microphone opens only while you hold the key.";
  s += "\nTalk key: " + talk_key + ". Hold it, speak, let go.";
  s += std::string("\nAnswers are ") + (speak ? "spoken" : "only shown") + ", with the " +
       (boy_voice ? "boy" : "girl") + " voice.";
  s += "\nYour sound never leaves this computer.";
  return s;
}

namespace {

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<bool> on_off(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

}  // namespace

Done voice_command(const Platform& platform, const std::vector<std::string>& words, Console& console) {
  // The warning the app's start gives; the defaults shown below come from it.
  if (std::optional<std::string> warning = load_settings(platform).warning) console.err(*warning + "\n");
  VoiceSettings v = read_voice_settings(platform);
  if (words.empty()) {
    std::string text = voice_status_text(v.wake_word, v.talk_key, v.speak, v.boy_voice);
    text += "\n" + voice_id_status(platform);
    if (auto ready = voice_readiness(platform); !ready) text += "\n" + ready.error();
    text += "\n" + voice_usage_text();
    print_command_output(console, text);
    return done();
  }
  const std::string& first = words[0];
  bool changed = false;
  if (words.size() == 1 && (first == "girl" || first == "boy")) {
    v.boy_voice = first == "boy";
    changed = true;
  } else if (words.size() == 2 && (first == "wake" || first == "speak")) {
    if (auto on = on_off(words[1])) {
      (first == "wake" ? v.wake_word : v.speak) = *on;
      changed = true;
    }
  } else if (words.size() == 2 && first == "key") {
    if (parse_talk_key(words[1])) {
      v.talk_key = ascii_lower(words[1]);
      changed = true;
    }
  }
  if (!changed) return fail(voice_usage_text());

  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  std::optional<std::filesystem::path> kept;
  Done stored = remember_choice(platform,
                                {{"wake_word", flag(v.wake_word)},
                                 {"speak", flag(v.speak)},
                                 {"voice", v.boy_voice ? "boy" : "girl"},
                                 {"talk_key", v.talk_key}},
                                &kept);
  if (kept) console.err("I kept it as " + path_to_utf8(*kept) + ".\n");
  if (!stored) return stored;
  print_command_output(console, voice_status_text(v.wake_word, v.talk_key, v.speak, v.boy_voice) +
                                    "\nIt counts from the next time Sorvel starts.");
  return done();
}

Done run_command(const Command& command, Console& console, const std::function<PlatformPtr()>& platform) {
  using K = Command::Kind;
  switch (command.kind) {
    case K::Banner:
      print_command_output(console, banner_text());
      return done();
    case K::Help:
      print_command_output(console, usage_text());
      return done();
    case K::Version:
      print_command_output(console, version_line());
      return done();
    case K::Unknown:
      return fail(unknown_command_text());
    case K::BrainUsage:
      return fail("Use: sorvel brain [claude-code | codex | claude | gemini-live | local <folder>]");
    case K::VoiceUsage:
      return fail(voice_usage_text());
    case K::Voice: {
      PlatformPtr p = platform();
      return voice_command(*p, command.words, console);
    }
    case K::NativeHost: {
      std::unique_ptr<ByteSink> out = standard_output();
      return run_native_host(command.words, *platform(), standard_input(), *out);
    }
    case K::RunApp:
      return run_app(command.mode, command.toggle, platform(), console, own_program_path());
    case K::Doctor:
      return run_doctor(platform(), command.json, console);
    case K::Pictures: {
      std::optional<TextSystem> text = make_text_system("Segoe UI");
      return pictures_command(command.arg, text ? &*text : nullptr, encode_png, console);
    }
    case K::Watch:
      return watch_command(*platform(), console);
    case K::Windows:
      return windows_command(*platform(), console);
    case K::Brain:
      return brain_command(*platform(), command.words, console);
    case K::Times: {
      Result<std::string> report = times_command(*platform(), command.words);
      if (!report) return fail(report.error());
      print_command_output(console, *report);
      return done();
    }
    case K::Mcp: {
      PlatformPtr p = platform();
      std::unique_ptr<ByteSink> out = standard_output();
      Result<DoorRelay> relay = run_door(*p, standard_input(), *out);
      if (!relay) return fail(relay.error());
      if (*relay == DoorRelay::Relayed) return done();
      return run_app(AppMode{AppMode::Tag::Mcp, {}}, false, p, console, own_program_path());
    }
    case K::McpConfig: {
      Result<std::string> config = print_mcp_config(own_program_path());
      if (!config) return fail(config.error());
      print_command_output(console, *config);
      return done();
    }
    case K::TryScreenText:
      return try_screen_text(*platform(), console);
    case K::TrySizes:
      return picture_size_test(platform(), SizesSystem{}, console);
    case K::WhoProcess:
      return platform()->run_who_process(path_from_utf8(command.arg));
    case K::VoiceProcess:
      return platform()->run_voice_worker(path_from_utf8(command.arg));
  }
  return fail(unknown_command_text());
}

int finish_command(const Done& outcome, Console& console) {
  if (outcome) return 0;
  std::string line = outcome.error();
  line.push_back('\n');
  console.err(line);
  return 1;
}

}  // namespace sorvel

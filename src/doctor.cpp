#include "doctor.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/local_model.h"
#include "brain/ready.h"
#include "channel.h"
#include "settings.h"
#include "system/detached.h"
#include "system/files.h"
#include "system/search_path.h"
#include "voice/pack.h"
#include "voice/who.h"

namespace sorvel {

namespace {

CheckResult fine(std::string words) {
  return {true, std::move(words)};
}
CheckResult problem(std::string words) {
  return {false, std::move(words)};
}

void doctor_check_thread(DoctorCheck row, PlatformPtr platform, Sender<CheckResult> result) {
  // A check that throws ends unsent: its row then says it did not answer,
  // instead of the throw ending the whole command.
  std::optional<CheckResult> outcome;
  try {
    outcome = row.check(*platform);
  } catch (...) {
  }
  // Nobody may wait any more; the result is then simply dropped.
  if (outcome) (void)result.send(std::move(*outcome));
}

}  // namespace

CheckResult check_settings_file(const Platform& platform) {
  Settings settings = load_settings(platform);
  if (settings.warning) return problem(*settings.warning);
  return fine("Read fine, or not made yet.");
}

CheckResult check_monitors(const Platform& platform) {
  Result<std::vector<MonitorInfo>> monitors = platform.monitors();
  if (!monitors) return problem(monitors.error());
  std::string scales;
  for (const MonitorInfo& m : *monitors) {
    if (!scales.empty()) scales += ", ";
    scales += fmt::format("{}%", std::uint64_t{m.dpi} * 100 / 96);
  }
  return fine(fmt::format("{} found, scaled {}.", monitors->size(), scales));
}

CheckResult check_picture(const Platform& platform) {
  Result<std::vector<MonitorInfo>> monitors = platform.monitors();
  if (!monitors) return problem(monitors.error());
  if (monitors->empty()) return problem("There is no monitor.");
  Result<ScreenCapture> capture = platform.capture_screen(monitors->front());
  if (!capture) return problem(capture.error());
  return fine(fmt::format("Seen, {} by {}. It stayed on this PC.", capture->width, capture->height));
}

CheckResult check_mouse_and_keyboard(const Platform& platform) {
  const Capabilities allowed = platform.capabilities();
  if (allowed.can_see && allowed.can_control && allowed.can_act) return fine("Allowed.");
  return problem(fmt::format("Not allowed yet: {} It is switched on once it was tested.",
                             allowed.can_see ? "It can see the screen but cannot control it."
                                             : "It cannot see or control the screen yet."));
}

CheckResult check_microphone(const Platform& platform) {
  if (platform.audio_devices_present().capture) return fine("There is one. It was not opened.");
  return problem("No microphone found. Plug one in, or set one in Windows sound settings.");
}

CheckResult check_speakers(const Platform& platform) {
  if (platform.audio_devices_present().playback) return fine("There are some. Nothing was played.");
  return problem("No speakers found.");
}

CheckResult check_speech_tools(const Platform& platform) {
  if (Done ready = voice_readiness(platform); !ready) return problem(ready.error());
  return fine("Installed.");
}

CheckResult check_voice_id(const Platform& platform) {
  return fine(voice_id_status(platform));
}

CheckResult check_llama_server(const Platform& platform) {
  Result<std::filesystem::path> server = find_llama_server(platform);
  if (!server) return problem(server.error());
  return fine(fmt::format("Found at {}.", path_to_utf8(*server)));
}

CheckResult check_models_folder(const Platform& platform) {
  const std::optional<std::string> folder = read_setting(platform, "models_folder");
  if (!folder) return problem("No models folder chosen: sorvel brain local <folder>");
  std::size_t found = 0;
  for (const BrainListEntry& entry : check_brain_ready(platform))
    if (entry.choice.kind == BrainChoice::Kind::Local && entry.ready()) ++found;
  if (found == 0) return problem(fmt::format("No model found in {}.", *folder));
  return fine(fmt::format("{} found in {}.", found, *folder));
}

CheckResult check_claude_code(const Platform&) {
  const std::optional<std::filesystem::path> program = find_claude_exe();
  if (!program) return problem("Not installed. Only needed to use it as the brain.");
  const std::string where = path_to_utf8(*program);
  if (const std::optional<std::filesystem::path> home = claude_home_folder()) {
    std::error_code error;
    const auto credentials = *home / path_from_utf8(".claude") / path_from_utf8(".credentials.json");
    if (std::filesystem::is_regular_file(credentials, error))
      return fine(fmt::format("Found at {}, and it was signed in.", where));
  }
  return problem(fmt::format("Found at {}, but maybe not signed in. Run claude once.", where));
}

CheckResult describe_api_key(const Platform& platform, ApiKeyKind kind, std::string_view service) {
  switch (api_key_source(kind, platform)) {
    case KeySource::Environment:
      return fine(fmt::format("{} is set. It is not shown.", api_key_variable(kind)));
    case KeySource::Stored:
      return fine("Kept in the system's safe store. It is not shown.");
    case KeySource::None:
      break;
  }
  return problem(fmt::format("Not there. Only needed for {}.", service));
}

CheckResult check_claude_key(const Platform& platform) {
  return describe_api_key(platform, ApiKeyKind::Claude, "the Claude API");
}

CheckResult check_codex(const Platform& platform) {
  const std::optional<std::filesystem::path> program = find_codex_exe();
  if (!program) return problem("Not installed. Only needed to use it as the brain.");
  Result<std::filesystem::path> home = write_codex_config(platform);
  if (!home) return problem(home.error());
  if (codex_signed_in(*home))
    return fine(fmt::format("Found at {}, and signed in for Sorvel.", path_to_utf8(*program)));
  return problem(codex_sign_in_sentence(*home));
}

CheckResult check_gemini_key(const Platform& platform) {
  return describe_api_key(platform, ApiKeyKind::Gemini, "Gemini Live");
}

std::span<const DoctorCheck> doctor_checks() {
  static const DoctorCheck table[] = {
      {"Settings", check_settings_file},
      {"Monitors", check_monitors},
      {"Picture", check_picture},
      {"Mouse and keyboard", check_mouse_and_keyboard},
      {"Microphone", check_microphone},
      {"Speakers", check_speakers},
      {"Whisper and Kokoro", check_speech_tools},
      {"Voice ID", check_voice_id},
      {"llama.cpp", check_llama_server},
      {"Models", check_models_folder},
      {"Claude Code", check_claude_code},
      {"Claude API key", check_claude_key},
      {"Codex", check_codex},
      {"Gemini API key", check_gemini_key},
  };
  return table;
}

std::string doctor_text(std::span<const DoctorCheck> checks, std::span<const CheckResult> results,
                        bool json) {
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < checks.size(); ++i)
      rows.push_back({{"fine", results[i].fine}, {"part", checks[i].name}, {"words", results[i].words}});
    return rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  std::string out;
  for (std::size_t i = 0; i < checks.size(); ++i)
    out +=
        fmt::format("[{}] {}: {}\n", results[i].fine ? "fine " : "check", checks[i].name, results[i].words);
  return out;
}

Done run_doctor(PlatformPtr platform, bool json, Console& console, std::span<const DoctorCheck> checks,
                std::chrono::milliseconds wait) {
  std::vector<Receiver<CheckResult>> waiting;
  for (const DoctorCheck& row : checks) {
    auto [sender, receiver] = make_channel<CheckResult>(1);
    waiting.push_back(std::move(receiver));
    // Detached: a check that hangs must not hold the command. It owns its
    // copy of the row and a share of the platform, so nothing it uses dies
    // under it.
    start_detached(doctor_check_thread, row, platform, std::move(sender));
  }
  std::vector<CheckResult> results;
  for (Receiver<CheckResult>& result : waiting) {
    if (std::optional<CheckResult> got = result.recv_for(wait))
      results.push_back(std::move(*got));
    else
      results.push_back(problem(std::string(check_timed_out_words)));
    result.close();
  }
  console.out(doctor_text(checks, results, json));
  return done();
}

}  // namespace sorvel

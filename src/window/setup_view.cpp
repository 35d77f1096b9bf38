#include "window/setup_view.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app_run/records.h"
#include "brain/ready.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/files.h"
#include "voice/downloads.h"
#include "voice/models.h"
#include "voice/pack.h"
#include "window/state.h"
#include "window/views.h"

namespace sorvel {

namespace {

using nlohmann::json;

json source_word(KeySource source) {
  switch (source) {
    case KeySource::Environment:
      return "environment";
    case KeySource::Stored:
      return "kept";
    case KeySource::None:
      break;
  }
  return nullptr;
}

json download_json(std::string_view name) {
  const std::optional<DownloadSnapshot> progress = download_table()->download_progress(std::string(name));
  if (!progress) return nullptr;
  return json{{"got", progress->done},
              {"problem", progress->problem ? json(*progress->problem) : json(nullptr)},
              {"total", progress->total}};
}

std::string_view source_kind(const HearingSource& source) {
  if (std::holds_alternative<DownloadSource>(source)) return "download";
  if (std::holds_alternative<OwnSource>(source)) return "own";
  return "cloud";
}

json hearing_json(const Platform& platform) {
  const std::string chosen = chosen_hearing_model(platform);
  json models = json::array();
  for (const HearingModel& model : hearing_model_list(platform)) {
    const auto* own = std::get_if<OwnSource>(&model.source);
    const Done ready = hearing_model_readiness(platform, model);
    const std::optional<std::string> problem =
        ready ? std::nullopt : std::optional<std::string>(ready.error());
    models.push_back(json{{"about", model.about},
                          {"chosen", model.key == chosen},
                          {"download", download_json(model.key)},
                          {"id", model.key},
                          {"kind", source_kind(model.source)},
                          {"language", hearing_language_label(model.language)},
                          {"path", own ? json(path_to_utf8(own->path)) : json(nullptr)},
                          {"problem", problem ? json(*problem) : json(nullptr)},
                          {"size", model.size == 0 ? std::string() : page_size_text(model.size)},
                          {"title", model.title}});
  }
  return json{{"chosen", chosen}, {"models", std::move(models)}};
}

json tristate(std::optional<bool> value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

std::string page_size_text(std::uint64_t bytes) {
  if (bytes < 1'000'000'000) return fmt::format("{} MB", (bytes + 500'000) / 1'000'000);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

PageReply page_settings_json(PageServer& server) {
  const Platform& platform = *server.platform;
  const std::optional<BrainChoice> chosen = read_brain_choice(platform);
  json brains = json::array();
  if (server.brains_offered)
    for (const BrainListEntry& entry : check_brain_ready(platform))
      brains.push_back(json{{"chosen", chosen && *chosen == entry.choice},
                            {"cloud", entry.choice.kind != BrainChoice::Kind::Local},
                            {"cost", brain_billing_line(entry.choice.kind)},
                            {"data", brain_data_line(entry.choice.kind)},
                            {"name", brain_choice_text(entry.choice)},
                            {"problem", entry.problem ? json(*entry.problem) : json(nullptr)},
                            {"title", brain_label(entry.choice)}});
  const VoiceSettings voice = read_voice_settings(platform);

  json view{{"done", read_setting(platform, "setup") == std::optional<std::string>("done")},
            {"system", platform.platform_name()},
            {"brains", std::move(brains)},
            {"chosen", chosen ? json(brain_choice_text(*chosen)) : json(nullptr)}};
  view["keys"] = json{{"claude", source_word(api_key_source(ApiKeyKind::Claude, platform))},
                      {"gemini", source_word(api_key_source(ApiKeyKind::Gemini, platform))},
                      {"sarvam", source_word(api_key_source(ApiKeyKind::Sarvam, platform))}};
  view["hearing"] = hearing_json(platform);
  const std::uint64_t missing = voice_download_size(platform, built_in_catalogue());
  view["voiceFiles"] =
      missing == 0 ? json(nullptr)
                   : json{{"download", download_json("voice-files")}, {"size", page_size_text(missing)}};
  view["shared"] = read_setting(platform, "shared") == std::optional<std::string>("screen");
  const MicrophoneAccess microphone = platform.microphone_allowed();
  view["microphone"] =
      microphone == MicrophoneAccess::Unknown ? json(nullptr) : json(microphone == MicrophoneAccess::Allowed);
  view["voice"] = json{{"boy", voice.boy_voice},
                       {"key", voice.talk_key},
                       {"ready", server.voice != nullptr},
                       {"speak", voice.speak}};
  view["way"] = page_way_word(server);
  view["private"] = read_bool_setting(platform, "private").value_or(false);
  view["startup"] = tristate(platform.starts_with_windows());
  return json_reply(compact_json(view));
}

}  // namespace sorvel

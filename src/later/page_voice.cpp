#include "later/page_voice.h"

#include "settings.h"
#include "system/api_keys.h"

namespace sorvel {

namespace {

constexpr const char* downloads_not_built = "Downloading is not built on this system yet.";

std::optional<HearingModel> find_model(const Platform& platform, std::string_view id) {
  for (HearingModel& model : hearing_model_list(platform))
    if (model.key == id) return std::move(model);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> hearing_model_readiness(const Platform& platform, const HearingModel& model) {
  if (std::holds_alternative<CloudSource>(model.source)) {
    if (read_bool_setting(platform, "private").value_or(false))
      return "Private mode is on, so nothing may leave this PC. Use the local model, or turn private mode "
             "off.";
    if (api_key_source(ApiKeyKind::Sarvam, platform) == KeySource::None) return "Add your Sarvam key first.";
    return std::nullopt;
  }
  const auto path = hearing_model_path(platform, model);
  if (!path || !is_existing_file(*path)) return "Not downloaded yet.";
  return std::nullopt;
}

Result<HearingModel> choose_hearing_model(const Platform& platform, std::string_view id) {
  std::optional<HearingModel> model = find_model(platform, id);
  if (!model) return fail("I do not know that model.");
  if (auto why = hearing_model_readiness(platform, *model)) return fail(*why);
  if (Done stored = remember_choice(platform, {{"hearing", model->key}}); !stored)
    return fail(stored.error());
  return *model;
}

Result<std::string> add_hearing_model(const Platform&, std::string_view, std::string_view, std::string_view) {
  return fail("Adding a model is not built on this system yet.");
}

Done remove_hearing_model(const Platform& platform, std::string_view id) {
  const std::optional<HearingModel> model = find_model(platform, id);
  if (!model) return fail("Nothing to remove.");
  if (!std::holds_alternative<OwnSource>(model->source)) return fail("Only models you added can be removed.");
  return fail("Removing a model is not built on this system yet.");
}

Done start_hearing_model_download(const Platform& platform, std::string_view id) {
  if (!find_model(platform, id)) return fail("I do not know that model.");
  return fail(downloads_not_built);
}

Done start_voice_download(const Platform&) {
  return fail(downloads_not_built);
}

void stop_download(std::string_view) {}

std::optional<DownloadProgress> download_progress(std::string_view) {
  return std::nullopt;
}

std::uint64_t voice_files_progress(const Platform&) {
  return 0;
}

}  // namespace sorvel
